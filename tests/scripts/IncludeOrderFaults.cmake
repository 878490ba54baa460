# scripts/check-include-order.sh on small trees of its own: a tree whose
# includes all run downward passes, and whose natives (jni/) include only
# what the facade rule allows; each planted fault (an include upward, one
# between peers, one past the facade from jni/, an unknown folder) fails the
# check with the line that names it; a wrong command line gives 2.
# Run as: cmake -DSCRIPT=<check-include-order.sh> -DWORK=<scratch folder> -P IncludeOrderFaults.cmake

# Writes the tree: each pair is a file and its one include ("" for none).
function(write_tree root)
  file(REMOVE_RECURSE ${root})
  set(pairs ${ARGN})
  list(LENGTH pairs count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET pairs ${i} path)
    list(GET pairs ${j} include)
    if(include STREQUAL "-")
      file(WRITE ${root}/${path} "#pragma once\n")
    else()
      file(WRITE ${root}/${path} "#pragma once\n#include \"${include}\"\n")
    endif()
  endforeach()
endfunction()

function(check root expected_status expected_text)
  execute_process(COMMAND ${SCRIPT} ${root} OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE status)
  if(NOT status EQUAL expected_status)
    message(FATAL_ERROR "${root}: exit ${status}, expected ${expected_status}:\n${out}${err}")
  endif()
  string(FIND "${out}${err}" "${expected_text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${root}: no \"${expected_text}\" in:\n${out}${err}")
  endif()
endfunction()

# Every kind of include the order allows.
set(legal
  primitives/P.h -
  sys/S.h primitives/P.h
  base/A.h sys/S.h
  crypto/C.h base/A.h
  xml/X.h base/A.h
  net/N.cpp base/A.h
  images/I.h base/A.h
  tablet/T.cpp images/I.h
  engine/E.h tablet/T.h
  tablet/T.h -
  actions/K.h engine/E.h
  engine/Signing.cpp crypto/C.h
  screens/S.cpp xml/X.h
  app/Q.h actions/K.h
  jni/N.cpp app/Q.h
  jni/Same.cpp Generated.h
  jni/Text.cpp base/A.h
  jni/Ring.cpp primitives/P.h
  jni/Frame.cpp jni/Same.h
  jni/Types.cpp engine/TransType.h
  jni/Handles.cpp actions/KeyAction.h
  tests/jni/J_test.cpp midi/M.h
  tests/support/W.h app/Q.h
  tests/engine/E_test.cpp support/W.h
  tests/engine/Fixture.h base/A.h
  tests/actions/K_test.cpp tests/engine/Fixture.h
  tests/actions/K2_test.cpp engine/E.h
  tools/fuzz/f.cpp tests/actions/K.h
  bench/b.cpp app/Q.h)
write_tree(${WORK}/legal ${legal})
check(${WORK}/legal 0 "no back-arrow")

# One fault per tree, beside a legal file: the file and its include, and the
# line the check prints for it.
set(faults
  "base/A.h>engine/B.h" "base/A.h:2: \"engine/B.h\": engine (layer 5), from base (layer 2)"
  "keys/K.h>images/I.h" "keys/K.h:2: \"images/I.h\": images (layer 4), from keys (layer 4)"
  "images/I.h>tablet/T.h" "images/I.h:2: \"tablet/T.h\": tablet (layer 4), from images (layer 4)"
  "primitives/R.cpp>sys/S.h" "primitives/R.cpp:2: \"sys/S.h\": sys (layer 1), from primitives (layer 0)"
  "base/A.cpp>crypto/C.h" "base/A.cpp:2: \"crypto/C.h\": crypto (layer 3), from base (layer 2)"
  "base/A.cpp>xml/X.h" "base/A.cpp:2: \"xml/X.h\": xml (layer 3), from base (layer 2)"
  "base/A.cpp>net/N.h" "base/A.cpp:2: \"net/N.h\": net (layer 3), from base (layer 2)"
  "xml/X.cpp>crypto/C.h" "xml/X.cpp:2: \"crypto/C.h\": crypto (layer 3), from xml (layer 3)"
  "crypto/C.cpp>net/N.h" "crypto/C.cpp:2: \"net/N.h\": net (layer 3), from crypto (layer 3)"
  "net/N.cpp>midi/M.h" "net/N.cpp:2: \"midi/M.h\": midi (layer 4), from net (layer 3)"
  "sys/S.cpp>tests/support/W.h" "sys/S.cpp:2: \"tests/support/W.h\": a test file, from sys (layer 1)"
  "engine/E.cpp>tools/demo/D.h" "engine/E.cpp:2: \"tools/demo/D.h\": tools uses every layer"
  "tests/midi/M_test.cpp>engine/E.h"
  "tests/midi/M_test.cpp:2: \"engine/E.h\": engine (layer 5), from tests of midi (layer 4)"
  "tests/xml/X_test.cpp>screens/S.h"
  "tests/xml/X_test.cpp:2: \"screens/S.h\": screens (layer 6), from tests of xml (layer 3)"
  "tests/base/B_test.cpp>tests/app/Q.h"
  "tests/base/B_test.cpp:2: \"tests/app/Q.h\": tests of app (layer 7), from tests of base (layer 2)"
  "tests/support/W.h>tests/sys/X.h"
  "tests/support/W.h:2: \"tests/sys/X.h\": tests of sys (layer 1), from tests/support"
  "jni/N.cpp>engine/E.h"
  "jni/N.cpp:2: \"engine/E.h\": not a way in through the facade, from jni"
  "jni/N.cpp>midi/MidiMessageNames.h"
  "jni/N.cpp:2: \"midi/MidiMessageNames.h\": not a way in through the facade, from jni"
  "jni/N.h>sys/S.h" "jni/N.h:2: \"sys/S.h\": not a way in through the facade, from jni"
  "gui/G.h>-" "gui/G.h:1: unknown folder gui"
  "app/Q.cpp>gui/G.h" "app/Q.cpp:2: \"gui/G.h\": unknown folder gui")
list(LENGTH faults count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET faults ${i} fault)
  list(GET faults ${j} line)
  string(REPLACE ">" ";" fault "${fault}")
  write_tree(${WORK}/fault${i} primitives/P.h - ${fault})
  check(${WORK}/fault${i} 1 "${line}")
endforeach()

execute_process(COMMAND ${SCRIPT} ${WORK}/legal extra OUTPUT_QUIET ERROR_VARIABLE err
                RESULT_VARIABLE status)
if(NOT status EQUAL 2 OR NOT err MATCHES "usage:")
  message(FATAL_ERROR "two arguments: exit ${status}, expected 2 and the usage:\n${err}")
endif()
