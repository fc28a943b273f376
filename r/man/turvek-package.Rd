\name{turvek-package}
\alias{turvek-package}
\alias{turvek}
\docType{package}
\title{Fast exact modern analog technique}
\description{
  The analog search (\code{\link{analogs}}), the analog threshold
  (\code{\link{threshold}}), reconstructions with bootstrap errors
  (\code{\link{reconstruct}}) and their evaluation by leave-one-out,
  h-block or group cross-validation and the bootstrap
  (\code{\link{evaluate}}) of the modern analog technique, computed by the C++ core of the TURVEK program, and a
  whole run of the program from its run description
  (\code{\link{run_description}}). The results are the program's, bit for
  bit, on every number of threads.
}
\keyword{package}
