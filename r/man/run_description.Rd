\name{run_description}
\alias{run_description}
\title{A run of the program from its run description}
\description{
  Reads a run description file and the data bases it names, as the TURVEK
  program does, and returns the report as a data frame.
}
\usage{
run_description(path, threads = 0)
}
\arguments{
  \item{path}{the run description file. The files it names are found from
    the working directory, as the program finds them.}
  \item{threads}{worker threads; 0 for every hardware thread.}
}
\details{
  Warnings of the run are R warnings; the program's other messages
  (the echo of \code{verbose}, the tables of SPECMAP files) are R messages;
  an error ends the call with an R error, as the program's errors end it:
  among them, a run with fossil samples ends so when no modern data base
  gave a sample (a modern data file that could not be read, for one). No
  file is written: the report is the value.
}
\value{
  The report: one row per analog with the columns \code{Sample ID},
  \code{Rank} (from 0, as in the report), \code{Analog ID}, \code{Distance}
  (at full precision) and one column per report meta name, read as
  \code{read.delim} would read the report file (\code{-999} and an empty
  field are \code{NA}).
}
\seealso{\code{\link{analogs}}}
\examples{
old <- setwd(system.file("extdata", package = "turvek"))
report <- run_description("example.run", threads = 2)
setwd(old)
head(report)
}
\keyword{multivariate}
