# The bundled example, scaled to 100 per station as its rule file does, and
# a copy with missing values and taxa that only one side has.
scaled_modern <- function() atlantic_modern / rowSums(atlantic_modern) * 100

with_gaps <- function() {
  modern <- scaled_modern()
  fossil <- atlantic_core
  modern[cbind(c(3, 7, 7, 20), c(1, 4, 5, 9))] <- NA
  fossil[cbind(c(2, 5), c(9, 10))] <- NA
  modern$Extra_modern <- seq_len(nrow(modern)) %% 3
  fossil$Extra_fossil <- 1
  list(modern = modern, fossil = fossil)
}

quiet <- function(expr) suppressWarnings(expr)

# Every warning of a call, in order.
warnings_of <- function(expr) {
  texts <- character()
  withCallingHandlers(expr, warning = function(condition) {
    texts <<- c(texts, conditionMessage(condition))
    invokeRestart("muffleWarning")
  })
  texts
}
