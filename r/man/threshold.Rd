\name{threshold}
\alias{threshold}
\title{The analog threshold}
\description{
  The exact \code{quantile} of the distances between all pairs of distinct
  modern samples (for a similarity, the \code{1 - quantile} quantile): a
  fossil sample whose best analog is farther away has no close analog.
}
\usage{
threshold(modern, measure = "squared_chord", quantile = 0.05, threads = 0)
}
\arguments{
  \item{modern}{the modern samples, as for \code{\link{analogs}}.}
  \item{measure}{the measure, as for \code{\link{analogs}}.}
  \item{quantile}{a number from 0 to 1.}
  \item{threads}{worker threads; 0 for every hardware thread.}
}
\details{
  The quantile is R's default (type 7) of the unordered pairs (ordered
  pairs for \code{bob}, whose value depends on the order), over the
  distances that are numbers. It is exact, yet the pair distances are
  never held in memory.
}
\value{
  The threshold, with the attributes \code{quantile} (the quantile taken)
  and \code{pairs} (the pair distances that are numbers); \code{NaN}
  without any pair.
}
\seealso{\code{\link{reconstruct}}}
\examples{
modern <- atlantic_modern / rowSums(atlantic_modern) * 100
threshold(modern, threads = 2)
threshold(modern, measure = "jaccard", threads = 2)
}
\keyword{multivariate}
