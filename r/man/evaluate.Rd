\name{evaluate}
\alias{evaluate}
\title{How well the modern set predicts itself}
\description{
  Leaves each modern sample out in turn (with its neighbours under h-block,
  with its group under group cross-validation), predicts its climate
  variables from its closest remaining modern samples, for every number of
  analogs from 1 to \code{kmax}, and measures the errors; with
  \code{bootstrap}, the bootstrap's errors too: the evaluation table of the
  program's \code{--evaluate} (with \code{--cv}, \code{--coordinates},
  \code{--bootstrap} and \code{--seed}), computed without a
  modern-by-modern distance matrix.
}
\usage{
evaluate(modern, env, measure = "squared_chord", kmax = 10, cv = "loo",
         h = NULL, coords = NULL, group = NULL, bootstrap = 0, seed = 1,
         quantile = 0.05, threads = 0)
}
\arguments{
  \item{modern}{the modern samples, as for \code{\link{analogs}}.}
  \item{env}{their climate variables, as for \code{\link{reconstruct}}.}
  \item{measure}{the measure, as for \code{\link{analogs}}.}
  \item{kmax}{the largest number of analogs (at most the number of other
    modern samples).}
  \item{cv}{the cross-validation: \code{"loo"}, leave one out;
    \code{"hblock"}, leave out too every modern sample at most \code{h}
    kilometres away; \code{"group"}, leave out every sample of the same
    \code{group} (a site, a lake, a core).}
  \item{h}{for \code{cv = "hblock"}: the distance in kilometres, 0 or
    more. Distances are great-circle distances on a sphere of radius
    6371 km (the haversine formula).}
  \item{coords}{for \code{cv = "hblock"}: where the samples are, in
    decimal degrees. \code{NULL} takes the first columns of \code{env}
    named, in any case, \code{latitude} or \code{lat}, and
    \code{longitude}, \code{long} or \code{lon}; two names give the
    latitude and longitude columns of \code{env}; or a numeric matrix or
    data frame of two columns, latitude and longitude, with one row per
    modern sample, which are not climate variables.}
  \item{group}{for \code{cv = "group"}: the name of a column of
    \code{env}, or a vector of one value per modern sample (text, a
    factor or numbers). A column of text is taken out of the climate
    variables. Where the library would read the group's name (the
    column's, or the argument as written) as that of another column of
    \code{env}, underscores being blanks (\code{a_b} beside
    \code{"a b"}), the group goes by the name with an apostrophe added,
    in \code{cv} and the warnings too (\verb{group:a_b'}).}
  \item{bootstrap}{the number of bootstrap cycles (0, none, to 1000000)
    for the bootstrap rows.}
  \item{seed}{the seed of the bootstrap's draws, as for
    \code{\link{reconstruct}}.}
  \item{quantile}{the quantile of the analog threshold, given with the
    table.}
  \item{threads}{worker threads; 0 for every hardware thread.}
}
\details{
  The closest others of a sample rank as \code{\link{analogs}} ranks.
  \code{maximum_bias} cuts the observed range into ten equal intervals (as
  \code{cut} does, lowest value included) and is the interval mean bias
  largest in size, with its sign. \code{r_squared} is \code{NA} when the
  predictions or the observations do not vary.

  A coordinate counts when it is a finite number other than \code{-999}
  with |latitude| <= 90 and |longitude| <= 180; a group value counts
  unless it is \code{NA}, an empty text or \code{-999} (the text
  \code{"NA"} is a group, as Namibia's or North America's code). Under
  \code{"hblock"} a sample without both coordinates, and under
  \code{"group"} a sample without a group, is neither predicted nor used
  as an analog; a warning counts them, and \code{n} says how many samples
  were predicted.

  The bootstrap draws as \code{\link{reconstruct}} describes. Each modern
  sample is predicted in the cycles that did not draw it (out of bag);
  its bootstrap prediction \eqn{b_j} is the mean of those predictions and
  \eqn{s_{1j}}{s1_j} their standard deviation. Then
  \eqn{s_2 = \sqrt{\mathrm{mean}((y_j - b_j)^2)}}{s2 = sqrt(mean((y_j - b_j)^2))},
  \eqn{s_1 = \sqrt{\mathrm{mean}(s_{1j}^2)}}{s1 = sqrt(mean(s1_j^2))},
  and the bootstrap RMSEP is \eqn{\sqrt{s_1^2 + s_2^2}}{sqrt(s1^2 + s2^2)}.
  The out-of-bag predictions do not depend on \code{cv}.
}
\value{
  A data frame with one row per variable, estimator, scheme and number of
  analogs: \code{variable}, \code{estimator} (\code{"mean"} or
  \code{"weighted mean"}), \code{cv} (\code{"loo"},
  \code{"hblock:\var{h}"}, \code{"group:\var{name}"} with the column's
  name or the \code{group} argument as written, or \code{"bootstrap"}),
  \code{k}, \code{rmsep}, \code{r_squared}, \code{mean_bias} (predicted
  minus observed), \code{maximum_bias}, \code{n} (the samples predicted)
  and \code{best} (the lowest RMSEP of its variable, estimator and scheme,
  the smallest \code{k} on a tie). With \code{bootstrap}, the bootstrap
  rows follow each variable and estimator's cross-validation rows, and two
  more columns \code{s1} and \code{s2} hold their error components
  (\code{NA} on the other rows). Its attribute \code{"threshold"} is as for
  \code{\link{reconstruct}}.
}
\seealso{\code{\link{reconstruct}}}
\examples{
modern <- atlantic_modern / rowSums(atlantic_modern) * 100
quality <- evaluate(modern, atlantic_env["SST_August"], kmax = 5, threads = 2)
quality[quality$best, ]

# h-block at 500 km: the coordinates are the Latitude and Longitude
# columns of atlantic_env (given here as coords, so that they are not
# evaluated as climate variables).
hblock <- evaluate(modern, atlantic_env["SST_August"], kmax = 5, cv = "hblock",
                   h = 500, coords = atlantic_env[c("Latitude", "Longitude")],
                   threads = 2)
data.frame(k = 1:5, loo = quality$rmsep[6:10], hblock = hblock$rmsep[6:10])

# Stations in bands of 5 degrees of latitude left out together, and the
# bootstrap's rows.
band <- floor(atlantic_env$Latitude / 5)
by_band <- evaluate(modern, atlantic_env["SST_August"], kmax = 5, cv = "group",
                    group = band, bootstrap = 100, threads = 2)
by_band[by_band$estimator == "weighted mean", c("cv", "k", "rmsep", "s1", "s2")]
}
\keyword{multivariate}
