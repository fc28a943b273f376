\name{evaluate}
\alias{evaluate}
\title{How well the modern set predicts itself}
\description{
  Leaves each modern sample out in turn, predicts its climate variables
  from its closest other modern samples, for every number of analogs from
  1 to \code{kmax}, and measures the errors: the evaluation table of the
  program's \code{--evaluate}, computed without a modern-by-modern
  distance matrix.
}
\usage{
evaluate(modern, env, measure = "squared_chord", kmax = 10, cv = "loo",
         quantile = 0.05, threads = 0)
}
\arguments{
  \item{modern}{the modern samples, as for \code{\link{analogs}}.}
  \item{env}{their climate variables, as for \code{\link{reconstruct}}.}
  \item{measure}{the measure, as for \code{\link{analogs}}.}
  \item{kmax}{the largest number of analogs (at most the number of other
    modern samples).}
  \item{cv}{the cross-validation: \code{"loo"}, leave one out.}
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
}
\value{
  A data frame with one row per variable, estimator and number of analogs:
  \code{variable}, \code{estimator} (\code{"mean"} or
  \code{"weighted mean"}), \code{k}, \code{rmsep}, \code{r_squared},
  \code{mean_bias} (predicted minus observed), \code{maximum_bias},
  \code{n} (the samples predicted) and \code{best} (the lowest RMSEP of its
  variable and estimator, the smallest \code{k} on a tie). Its attribute
  \code{"threshold"} is as for \code{\link{reconstruct}}.
}
\seealso{\code{\link{reconstruct}}}
\examples{
modern <- atlantic_modern / rowSums(atlantic_modern) * 100
quality <- evaluate(modern, atlantic_env["SST_August"], kmax = 5, threads = 2)
quality[quality$best, ]
}
\keyword{multivariate}
