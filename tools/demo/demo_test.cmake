# The demo's tests: runs qvdemo as a user would and compares what it prints.
#   cmake -DSCENARIO=name -DDEMO=qvdemo -DLIBRARY=libqv.so -DEXAMPLE=example.yqvp
#         -DBUILD_DIR=build -DWORK_DIR=scratch -DVERSION=x.y.z -P demo_test.cmake
# Each scenario works in WORK_DIR, made afresh, and fails with a message
# saying what differed.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Runs the program with the arguments; sets status, out and err.
function(run_demo program)
  execute_process(COMMAND ${program} ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr
    TIMEOUT 60)
  set(status "${result}" PARENT_SCOPE)
  set(out "${stdout}" PARENT_SCOPE)
  set(err "${stderr}" PARENT_SCOPE)
endfunction()

function(fail what)
  message(FATAL_ERROR "${what}\n--- exit status: ${status}\n--- stdout:\n${out}\n--- stderr:\n${err}")
endfunction()

# The run ended with 0, gave no load message and no error record, and its
# "in :" and "out:" lines are exactly the expected ones.
function(expect_sequence)
  if(NOT status EQUAL 0)
    fail("the demo did not end with 0")
  endif()
  if((err MATCHES "load: " AND NOT load_messages_expected) OR out MATCHES "feed: error")
    fail("the project did not run cleanly")
  endif()
  string(REGEX MATCHALL "(^|\n)(in |out): [^\n]*" lines "${out}")
  list(TRANSFORM lines STRIP)
  list(JOIN lines "\n" got)
  list(JOIN ARGN "\n" expected)
  if(NOT got STREQUAL expected)
    fail("the sequence gave\n${got}\ninstead of\n${expected}")
  endif()
endfunction()

function(expect_text text)
  string(FIND "${out}${err}" "${text}" at)
  if(at EQUAL -1)
    fail("the output lacks: ${text}")
  endif()
endfunction()

# What the bundled example makes of the demo's sequence.
set(example_sequence
  "in : Note On ch.1: C4 (#60), vel 100"
  "out: Note On ch.1: D4 (#62), vel 100"
  "in : Note On ch.1: C4 (#60), vel 0"
  "out: Note On ch.1: D4 (#62), vel 0"
  "in : CC ch.1: Modulation (#1), 0"
  "out: CC ch.1: Channel Volume (#7), 64"
  "in : CC ch.1: Modulation (#1), 127"
  "out: CC ch.1: Channel Volume (#7), 127"
  "in : CC ch.1: Bank Select MSB (#0), 2"
  "out: (nothing)"
  "in : Program Change ch.1: 5"
  "out: CC ch.2: Bank Select MSB (#0), 2"
  "out: Program Change ch.2: 5"
  "in : Note On ch.1: E4 (#64), vel 90"
  "out: (nothing)")

# The example with the changes: pairs of a text it holds and its
# replacement.
function(write_changed_example file)
  file(READ ${EXAMPLE} project)
  set(changes ${ARGN})
  while(changes)
    list(POP_FRONT changes from to)
    string(FIND "${project}" "${from}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the example no longer holds \"${from}\": update this test")
    endif()
    string(REPLACE "${from}" "${to}" project "${project}")
  endwhile()
  file(WRITE ${file} "${project}")
endfunction()

# Copies a file that the relative path names under BUILD_DIR to the same
# place under the target directory.
function(copy_from_build file target)
  file(RELATIVE_PATH relative ${BUILD_DIR} ${file})
  get_filename_component(directory ${target}/${relative} DIRECTORY)
  file(COPY ${file} DESTINATION ${directory})
endfunction()

if(SCENARIO STREQUAL "TheExampleProjectTranslatesEveryStepOfTheSequence")
  run_demo(${DEMO})
  expect_sequence(${example_sequence})
  expect_text("feed: MIDI out, output 0: B1 00 02 C1 05")
  expect_text("demo finished: 7 messages played, 6 received by Demo Synth, 0 error record(s)")

elseif(SCENARIO STREQUAL "AChangedCopyOfTheExampleGivesItsOwnOutput")
  # A changed outgoing note, a changed rule, a translator switched off and a
  # new one whose outgoing message is cut short (sent as nothing, never
  # padded with zero bytes).
  write_changed_example(${WORK_DIR}/changed.yqvp
    "Outgoing0=MID1903Epp" "Outgoing0=MID19040pp"
    "qq=pp/2" "qq=pp/4"
    "Options2=Actv01Stop00OutO00\n"
    "Options2=Actv00Stop00OutO00\nName3=Cut short\nIncoming3=MID19040pp\nOutgoing3=MID1903E\nOptions3=Actv01Stop00OutO00\n")
  run_demo(${DEMO} ${WORK_DIR}/changed.yqvp)
  expect_sequence(
    "in : Note On ch.1: C4 (#60), vel 100"
    "out: Note On ch.1: E4 (#64), vel 100"
    "in : Note On ch.1: C4 (#60), vel 0"
    "out: Note On ch.1: E4 (#64), vel 0"
    "in : CC ch.1: Modulation (#1), 0"
    "out: CC ch.1: Channel Volume (#7), 64"
    "in : CC ch.1: Modulation (#1), 127"
    "out: CC ch.1: Channel Volume (#7), 95"
    "in : CC ch.1: Bank Select MSB (#0), 2"
    "out: (nothing)"
    "in : Program Change ch.1: 5"
    "out: (nothing)"
    "in : Note On ch.1: E4 (#64), vel 90"
    "out: (nothing)")
  expect_text("project ${WORK_DIR}/changed.yqvp: 1 preset(s)")
  expect_text("OUT  00.03: MIDI 90 3E [incomplete MIDI message, not sent]")

elseif(SCENARIO STREQUAL "ActionsOfKindsNotBuiltHereAreReportedAndTheRestRuns")
  write_changed_example(${WORK_DIR}/later.yqvp
    "Options2=Actv01Stop00OutO00\n"
    "Options2=Actv01Stop00OutO00\nName3=Keys\nIncoming3=MID19040pp\nOutgoing3=KAM10100\nOptions3=Actv01Stop00OutO00\nName4=Mouse\nIncoming4=MID19040pp\nOutgoing4=Mse1000\nOptions4=Actv01Stop00OutO00\nName5=Open\nIncoming5=MID19040pp\nOutgoing5=ExF1x\nOptions5=Actv01Stop00OutO00\n")
  run_demo(${DEMO} ${WORK_DIR}/later.yqvp)
  set(load_messages_expected TRUE)
  expect_sequence(${example_sequence})
  foreach(translator_and_action "Keys'|KAM1" "Mouse'|Mse1" "Open'|ExF1")
    string(REPLACE "|" ";" pair "${translator_and_action}")
    list(GET pair 0 translator)
    list(GET pair 1 action)
    expect_text("load: Error while loading preset 'Demo', Translator '${translator}:")
    expect_text("    Outgoing Action corrupt or not supported: ${action}\n")
  endforeach()
  expect_text("project ${WORK_DIR}/later.yqvp: 1 preset(s)")

elseif(SCENARIO STREQUAL "AMovedBuildFindsTheExampleAndTheLibrary")
  set(moved ${WORK_DIR}/moved)
  copy_from_build(${LIBRARY} ${moved})
  copy_from_build(${DEMO} ${moved})
  get_filename_component(demo_dir ${DEMO} DIRECTORY)
  copy_from_build(${demo_dir}/example.yqvp ${moved})
  file(RELATIVE_PATH demo_relative ${BUILD_DIR} ${DEMO})
  run_demo(${moved}/${demo_relative})
  expect_sequence(${example_sequence})
  get_filename_component(moved_demo_dir ${moved}/${demo_relative} DIRECTORY)
  expect_text("project ${moved_demo_dir}/example.yqvp: 1 preset(s)")

elseif(SCENARIO STREQUAL "AnInstallationFindsTheExampleAndTheLibrary")
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/installed
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("the installation failed")
  endif()
  file(GLOB_RECURSE installed_examples ${WORK_DIR}/installed/*/example.yqvp)
  run_demo(${WORK_DIR}/installed/bin/qvdemo)
  expect_sequence(${example_sequence})
  expect_text("project ${installed_examples}: 1 preset(s)")

elseif(SCENARIO STREQUAL "TheCommandLineGivesUsageVersionAndClearErrors")
  foreach(option --help -h)
    run_demo(${DEMO} ${option})
    if(NOT status EQUAL 0 OR NOT out MATCHES "^usage: ")
      fail("${option} gives no usage")
    endif()
  endforeach()
  run_demo(${DEMO} --version)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "qvdemo ${VERSION}\n")
    fail("--version gives no version")
  endif()
  run_demo(${DEMO} --bogus)
  if(NOT status EQUAL 2 OR NOT err MATCHES "unknown option: --bogus\nusage: ")
    fail("an unknown option gives no usage")
  endif()
  run_demo(${DEMO} a.yqvp b.yqvp)
  if(NOT status EQUAL 2 OR NOT err MATCHES "^usage: ")
    fail("two projects give no usage")
  endif()
  file(WRITE ${WORK_DIR}/empty.yqvp "")
  foreach(case
      "${WORK_DIR}/missing.yqvp|Error reading file: ${WORK_DIR}/missing.yqvp (No such file or directory)"
      "${WORK_DIR}|Error reading file: ${WORK_DIR} (Is a directory)"
      "${WORK_DIR}/empty.yqvp|The project file is empty: ${WORK_DIR}/empty.yqvp")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 file)
    list(GET case 1 message)
    run_demo(${DEMO} ${file})
    if(NOT status EQUAL 1)
      fail("${file} does not end with 1")
    endif()
    expect_text("cannot load the project: ${message}\n")
  endforeach()
  run_demo(${DEMO} -- --help)
  if(NOT status EQUAL 1)
    fail("a project named --help after -- is not opened")
  endif()
  expect_text("Error reading file: --help (No such file or directory)")

else()
  message(FATAL_ERROR "unknown scenario ${SCENARIO}")
endif()
