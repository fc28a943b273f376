\name{reconstruct}
\alias{reconstruct}
\title{Past climate read off the modern analogs}
\description{
  For every fossil sample, the mean, the distance-weighted mean and the
  standard deviation of its analogs' values of every climate variable, the
  distance of its best analog, and whether it has a close analog at all:
  the reconstruction table of the program's \code{--reconstruct}.
}
\usage{
reconstruct(modern, env, fossil, k = 10, measure = "squared_chord",
            quantile = 0.05, threads = 0)
}
\arguments{
  \item{modern, fossil}{the modern and fossil samples, as for
    \code{\link{analogs}}.}
  \item{env}{the climate variables of the modern samples: a data frame or
    numeric matrix with one row per modern sample (in the same order; row
    names, when it has them, must be the modern sample names) and one
    column per variable, or one numeric vector. \code{NA} and \code{-999}
    are missing.}
  \item{k}{the number of analogs of each fossil sample.}
  \item{measure}{the measure, as for \code{\link{analogs}}.}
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
  is worse than the threshold.

  The function's arguments may grow (bootstrap errors of prediction, other
  cross-validation schemes); name every argument after \code{fossil}.
}
\value{
  A data frame with one row per fossil sample: \code{sample},
  \code{analogs} (the analogs used), \code{minimum_distance},
  \code{no_close_analog} (\code{NA} when it cannot be told), and for every
  variable of \code{env} that has a number the columns
  \code{\var{name}.mean}, \code{\var{name}.weighted_mean} and
  \code{\var{name}.sd}. Its attribute \code{"threshold"} is a list of the
  threshold's \code{value}, the \code{quantile} it was taken at (1 minus
  the given one for a similarity) and the number of modern \code{pairs}.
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
}
\keyword{multivariate}
