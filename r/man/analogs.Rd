\name{analogs}
\alias{analogs}
\title{The closest modern analogs of every fossil sample}
\description{
  Compares every fossil sample with every modern sample under one of the
  twelve measures and ranks the modern samples, as the TURVEK program does:
  the same distances, bit for bit, and the same order, on any number of
  threads.
}
\usage{
analogs(modern, fossil, measure = "squared_chord", k = 10, threads = 0)
}
\arguments{
  \item{modern, fossil}{data frames or numeric matrices, one row per
    sample (the row names are the sample names) and one column per taxon
    (the column names are the taxon names). \code{NA} is a missing value,
    and so is \code{-999}, the program's mark for one.}
  \item{measure}{the measure's name, in any case and abbreviated to any
    leading part the program accepts (\code{"manh"}, \code{"co"}); see
    \code{\link{turvek_measures}}.}
  \item{k}{the number of analogs of each fossil sample (at most the number
    of modern samples).}
  \item{threads}{worker threads; 0 for every hardware thread the session
    may run on.}
}
\details{
  Taxa are matched by name as the program matches them: an underscore
  stands for a blank, trailing blanks are dropped, and names are compared
  byte for byte. The distance of a pair of samples is taken over the taxa
  both tables have; each taxon only one table has draws a warning, and
  tables that share no taxon are an error, as is a table with two columns
  of the same name (\code{G_ruber} and \code{G ruber} too). A pair of values where either
  is missing takes no part (but \code{sorensen} counts a missing value as
  absent). The values are used as they are: \code{squared_chord} of
  percentages is 100 times that of proportions.

  Equal distances rank in the order of the modern samples; a distance that
  is not a number ranks last. The call can be interrupted.
}
\value{
  A data frame with one row per analog, fossil samples in their order and
  each one's analogs best first: \code{fossil} and \code{analog} (sample
  names), \code{rank} (from 1) and \code{distance}. Smaller distances are
  closer for a dissimilarity, larger ones for a similarity.
}
\seealso{\code{\link{reconstruct}}, \code{\link{threshold}}, \code{\link{atlantic_modern}}}
\examples{
# The percentages of the training set, scaled to 100 per station.
modern <- atlantic_modern / rowSums(atlantic_modern) * 100
best <- analogs(modern, atlantic_core, k = 5, threads = 2)
head(best)
# The best analog of each core sample under Manhattan distance.
nearest <- analogs(modern, atlantic_core, measure = "manh", k = 1, threads = 2)
nearest[1:3, ]
}
\keyword{multivariate}
