\name{atlantic_modern}
\alias{atlantic_modern}
\alias{atlantic_env}
\alias{atlantic_core}
\alias{atlantic_depth}
\docType{data}
\title{A synthetic North Atlantic training set and core}
\description{
  The example of the TURVEK program: planktonic foraminifera of 60 modern
  core-top stations along a south-north gradient, each of 13 taxa with a
  unimodal response to August sea-surface temperature, and one core of 25
  samples that runs from a cold glacial at its base to a warm top. The
  data are made up, the same on every run of the script that made them.
}
\usage{
atlantic_modern
atlantic_env
atlantic_core
atlantic_depth
}
\format{
  \describe{
    \item{\code{atlantic_modern}}{a data frame of 60 stations (row names
      \code{M001} to \code{M060}) by 13 taxa: percentages rounded to one
      decimal, so a station's total is a little off 100.}
    \item{\code{atlantic_env}}{a data frame of the 60 stations by
      \code{Latitude}, \code{Longitude} (decimal degrees),
      \code{Water_Depth} (m), \code{SST_August} and \code{SST_February}
      (deg C).}
    \item{\code{atlantic_core}}{a data frame of the 25 core samples (row
      names \code{K12-005} to \code{K12-245}) by the same 13 taxa.}
    \item{\code{atlantic_depth}}{the depth of each core sample (cm), named
      by sample.}
  }
}
\examples{
dim(atlantic_modern)
summary(rowSums(atlantic_modern))
}
\keyword{datasets}
