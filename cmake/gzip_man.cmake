# Compresses one manual page as Debian wants it: gzip at its best, with no name or time stamp in
# the header, so that the same page always gives the same bytes.
#   cmake -DIN=page.1 -DOUT=page.1.gz -P gzip_man.cmake
execute_process(COMMAND gzip -9n -c "${IN}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE failed)
if(failed)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "gzip could not compress ${IN}")
endif()
