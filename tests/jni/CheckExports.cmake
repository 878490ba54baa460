# Compares the natives that the Java declarations ask for (the names in the
# headers javac -h generated) with the Java_ symbols libqv.so exports: each
# declared native must be exported, and nothing else named Java_ may be.
# Run as: cmake -DHEADERS=<dir> -DLIBRARY=<libqv.so> -DNM=<nm> -P CheckExports.cmake
file(GLOB headers ${HEADERS}/*.h)
if(NOT headers)
  message(FATAL_ERROR "no generated headers in ${HEADERS}")
endif()
set(declared)
foreach(header ${headers})
  file(STRINGS ${header} lines REGEX "JNICALL Java_")
  foreach(line ${lines})
    string(REGEX MATCH "Java_[A-Za-z0-9_]+" name "${line}")
    list(APPEND declared ${name})
  endforeach()
endforeach()

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[ \t]Java_[A-Za-z0-9_]+" exported "${symbols}")
list(TRANSFORM exported STRIP)

list(SORT declared)
list(REMOVE_DUPLICATES declared)
list(SORT exported)
set(missing ${declared})
set(extra ${exported})
if(exported)
  list(REMOVE_ITEM missing ${exported})
endif()
if(declared)
  list(REMOVE_ITEM extra ${declared})
endif()
list(LENGTH declared declaredCount)
if(missing OR extra)
  list(JOIN missing "\n  " missingText)
  list(JOIN extra "\n  " extraText)
  message(FATAL_ERROR "declared natives not exported:\n  ${missingText}\n"
                      "exported natives not declared:\n  ${extraText}")
endif()
message(STATUS "all ${declaredCount} declared natives exported, no others")
