# The bundled example as R data sets: Rscript atlantic.R EXAMPLES DATA
arguments <- commandArgs(trailingOnly = TRUE)
examples <- arguments[1]
read_table <- function(name) {
  read.delim(file.path(examples, name), row.names = 1, check.names = FALSE, quote = "",
             na.strings = "-999", stringsAsFactors = FALSE)
}
atlantic_modern <- read_table("modern.txt")
atlantic_env <- read_table("modern_meta.txt")
names(atlantic_env) <- gsub(" ", "_", names(atlantic_env), fixed = TRUE)
atlantic_core <- read_table("core.txt")
core_meta <- read_table("core_meta.txt")
atlantic_depth <- setNames(core_meta$Depth, row.names(core_meta))
for (name in c("atlantic_modern", "atlantic_env", "atlantic_core", "atlantic_depth")) {
  save(list = name, file = file.path(arguments[2], paste0(name, ".rda")), compress = "xz", version = 2)
}
