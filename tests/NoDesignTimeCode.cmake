# check_no_design_time_code(<file> <nm>): fails unless the program, library or archive <file>
# holds nothing of unit HTMLParser's design-time half (HTMLParserReg.h: its registration, its unit
# entries, its published type descriptions), neither defined nor asked for.
function(check_no_design_time_code file nm)
    execute_process(COMMAND "${nm}" -C "${file}" RESULT_VARIABLE rc OUTPUT_VARIABLE symbols
                    ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${nm} -C ${file} failed (${rc}): ${err}")
    endif()
    string(REGEX MATCHALL
           "[^\n]*HTMLParser::(Register\\(\\)|Initialization\\(\\)|Finalization\\(\\)|TypeInfo::)[^\n]*"
           design "${symbols}")
    if(design)
        list(JOIN design "\n  " design)
        message(FATAL_ERROR "${file} holds design-time code of unit HTMLParser:\n  ${design}")
    endif()
endfunction()
