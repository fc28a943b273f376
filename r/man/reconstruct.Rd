\name{reconstruct}
\alias{reconstruct}
\title{Past climate read off the modern analogs}
\description{
  For every fossil sample, the mean, the distance-weighted mean and the
  standard deviation of its analogs' values of every climate variable, the
  distance of its best analog, whether it has a close analog at all and,
  with \code{bootstrap}, sample-specific errors: the reconstruction table
  of the program's \code{--reconstruct} (with \code{--bootstrap},
  \code{--seed} and \code{--k}).
}
\usage{
reconstruct(modern, env, fossil, k = 10, measure = "squared_chord",
            bootstrap = 0, seed = 1, cv = "loo", h = NULL, coords = NULL,
            group = NULL, kmax = 10, quantile = 0.05, threads = 0)
}
\arguments{
  \item{modern, fossil}{the modern and fossil samples, as for
    \code{\link{analogs}}.}
  \item{env}{the climate variables of the modern samples: a data frame or
    numeric matrix with one row per modern sample (in the same order; row
    names, when it has them, must be the modern sample names) and one
    column per variable, or one numeric vector. \code{NA} and \code{-999}
    are missing. Every column is reconstructed; a column of text is
    allowed only as the \code{group} of \code{cv = "group"}.}
  \item{k}{the number of analogs of each figure, or \code{"best"}: each
    variable's mean and weighted mean take their own best k of the
    evaluation under \code{cv} (the lowest RMSEP for k = 1 to
    \code{kmax}, the smallest k on a tie), as the program's
    \code{--k best}.}
  \item{measure}{the measure, as for \code{\link{analogs}}.}
  \item{bootstrap}{the number of bootstrap cycles (0, none, to 1000000)
    for each figure's bootstrap estimate, its spread s1 and its
    sample-specific error SEP.}
  \item{seed}{the seed of the bootstrap's draws: a whole number from 0 to
    2^64 - 1 (as a string of digits beyond 2^53, which a double cannot
    hold exactly).}
  \item{cv, h, coords, group}{the cross-validation under which
    \code{k = "best"} chooses, as for \code{\link{evaluate}}; with a number
    \code{k} they change nothing.}
  \item{kmax}{with \code{k = "best"}, the largest k the evaluation tries.}
  \item{quantile}{the quantile of the distances between modern samples
    that makes the analog threshold (see \code{\link{threshold}}).}
  \item{threads}{worker threads; 0 for every hardware thread.}
}
\details{
  The weighted mean weighs an analog at distance \eqn{d} by
  \eqn{1 / \max(d, 10^{-6})}{1 / max(d, 1e-6)}, or by the similarity
  where it is above 0. Only analogs with a value take part; a figure with
  nothing to average, and the standard deviation of fewer than two values,
  is \code{NA}. A fossil sample has no close analog when its best distance
  is worse than the threshold. The standard deviation takes the weighted
  mean's analogs.

  The bootstrap draws, in each cycle, as many modern samples as there are,
  with replacement, from one \code{std::mt19937_64} seeded with
  \code{seed}, exactly as the program does: the same seed gives the same
  figures on every machine and thread count. A fossil sample is predicted
  in each cycle from its k closest drawn samples; its bootstrap estimate is
  the mean of those predictions and s1 their standard deviation, and
  \eqn{SEP = \sqrt{s_1^2 + s_2^2}}{SEP = sqrt(s1^2 + s2^2)}, where s2 is
  the error of the modern samples' out-of-bag predictions for the same
  estimator and k (see \code{\link{evaluate}}). Each estimator takes its own
  k.

  Name every argument after \code{fossil}: their order may change.
}
\value{
  A data frame with one row per fossil sample: \code{sample},
  \code{analogs} (the most analogs any figure used), \code{minimum_distance},
  \code{no_close_analog} (\code{NA} when it cannot be told), and for every
  variable of \code{env} that has a number the columns
  \code{\var{name}.mean}, \code{\var{name}.weighted_mean} and
  \code{\var{name}.sd}; with \code{k = "best"}, \code{\var{name}.mean_k}
  and \code{\var{name}.weighted_mean_k} after the figure they belong to;
  with \code{bootstrap}, then \code{\var{name}.mean_bootstrap},
  \code{\var{name}.mean_s1}, \code{\var{name}.mean_SEP},
  \code{\var{name}.weighted_mean_bootstrap},
  \code{\var{name}.weighted_mean_s1} and \code{\var{name}.weighted_mean_SEP}.
  A fossil sample whose every value is missing (said in a warning) is 0
  away from every modern sample, so it is reconstructed from no analog:
  \code{analogs} 0 and every figure \code{NA}.
  Its attribute \code{"threshold"} is a list of the threshold's
  \code{value}, the \code{quantile} it was taken at (1 minus the given one
  for a similarity) and the number of modern \code{pairs}.
}
\seealso{\code{\link{evaluate}}, \code{\link{threshold}}, \code{\link{analogs}}}
\examples{
modern <- atlantic_modern / rowSums(atlantic_modern) * 100
past <- reconstruct(modern, atlantic_env[c("SST_August", "SST_February")],
                    atlantic_core, k = 5, threads = 2)
past[1:5, c("sample", "minimum_distance", "no_close_analog",
            "SST_August.weighted_mean")]
attr(past, "threshold")
# A stratigraphic plot: the core's samples run down by depth.
plot(past$SST_August.weighted_mean, -atlantic_depth, type = "b",
     xlab = "August SST (weighted mean, deg C)", ylab = "depth (cm)",
     pch = ifelse(past$no_close_analog, 19, 1))

# Sample-specific errors from 200 bootstrap cycles, each figure with its
# own best k under h-block cross-validation at 500 km (the stations'
# coordinates are the Latitude and Longitude columns).
errors <- reconstruct(modern, atlantic_env[c("Latitude", "Longitude", "SST_August")],
                      atlantic_core, k = "best", bootstrap = 200, seed = 1,
                      cv = "hblock", h = 500, threads = 2)
errors[1:5, c("sample", "SST_August.weighted_mean", "SST_August.weighted_mean_k",
              "SST_August.weighted_mean_SEP")]
# The weighted mean with plus and minus its SEP.
with(errors, {
  plot(SST_August.weighted_mean, -atlantic_depth, type = "l",
       xlim = range(SST_August.weighted_mean) + c(-1, 1) * max(SST_August.weighted_mean_SEP),
       xlab = "August SST (deg C)", ylab = "depth (cm)")
  lines(SST_August.weighted_mean - SST_August.weighted_mean_SEP, -atlantic_depth, lty = 2)
  lines(SST_August.weighted_mean + SST_August.weighted_mean_SEP, -atlantic_depth, lty = 2)
})
}
\keyword{multivariate}
