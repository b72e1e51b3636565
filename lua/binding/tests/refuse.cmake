# Runs the binding generator over a copy of the binding tables with one row appended to one of
# them and prints what it says; the test matches the refusal in its output.
#   cmake -DGENERATOR=... -DSCHEMA=... -DDATA=... -DSCRATCH=... -DTABLE=... -DROW=... -P refuse.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/data ${SCRATCH}/out)
file(GLOB _tables ${DATA}/*.tsv)
file(COPY ${_tables} DESTINATION ${SCRATCH}/data)
string(REPLACE "|" "\t" _row "${ROW}")
file(APPEND ${SCRATCH}/data/${TABLE} "${_row}\n")
execute_process(COMMAND ${GENERATOR} ${SCHEMA} ${SCRATCH}/data ${SCRATCH}/out RESULT_VARIABLE _result
                ERROR_VARIABLE _error OUTPUT_VARIABLE _output)
message("${_output}${_error}")
if(_result EQUAL 0)
    message(FATAL_ERROR "the generator accepted the tables")
endif()
