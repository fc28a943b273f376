\name{turvek_measures}
\alias{turvek_measures}
\title{The twelve measures}
\description{
  The measures' names, in the order in which an abbreviated name is looked
  up, and whether each is a similarity (larger is closer).
}
\usage{
turvek_measures()
}
\details{
  A name given to the other functions matches the first measure of which
  it is a leading part, in any case: \code{"s"} is
  \code{squared_euclidean}, \code{"squared_ch"} is \code{squared_chord}.
  analogue's \code{"SQchord"} is \code{squared_chord},
  \code{"SQeuclidean"} is \code{squared_euclidean} and
  \code{"SQchi.square"} is \code{squared_chisquared}; the README of the
  program has the full table of the names of the analogue, vegan and
  SciPy packages.
}
\value{A data frame with the columns \code{name} and \code{similarity}.}
\examples{
turvek_measures()
}
\keyword{multivariate}
