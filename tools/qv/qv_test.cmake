# qv's tests that need no server: its command line and its installation.
#   cmake -DSCENARIO=name -DQV=qv -DBUILD_DIR=build -DWORK_DIR=scratch
#         -DVERSION=x.y.z -DJAR=jar -P qv_test.cmake
# Each scenario works in WORK_DIR, made afresh, and fails with a message
# saying what differed. qv runs with the in-process services and the
# scenario's own HOME.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Runs the program with the arguments; sets status, out and err.
function(run_qv program)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env HOME=${WORK_DIR} QV_MIDI_SERVICE=inprocess
            QV_HID_SERVICE=inprocess ${program} ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr
    TIMEOUT 60)
  set(status "${result}" PARENT_SCOPE)
  set(out "${stdout}" PARENT_SCOPE)
  set(err "${stderr}" PARENT_SCOPE)
endfunction()

function(fail what)
  message(FATAL_ERROR "${what}\n--- exit status: ${status}\n--- stdout:\n${out}\n--- stderr:\n${err}")
endfunction()

function(expect_text text)
  string(FIND "${out}${err}" "${text}" at)
  if(at EQUAL -1)
    fail("the output lacks: ${text}")
  endif()
endfunction()

if(SCENARIO STREQUAL "TheCommandLineGivesUsageVersionAndClearErrors")
  foreach(option --help -h)
    run_qv(${QV} ${option})
    if(NOT status EQUAL 0 OR NOT out MATCHES "^usage: qv ")
      fail("${option} gives no usage")
    endif()
  endforeach()
  run_qv(${QV} --version)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "qv ${VERSION}\n")
    fail("--version gives no version")
  endif()
  # Each wrong command line ends with 2, what is wrong and the usage,
  # before the engine starts.
  foreach(case
      "--bogus|unknown option: --bogus"
      "-bogus|unknown option: -bogus"
      "-midiin|-midiin needs a MIDI device name"
      "-VERBOSE;/settings|/settings needs a file name"
      "-ymidi|-ymidi needs a number"
      "-ymidi;6|-ymidi takes a number of virtual ports from 0 to 5, not 6"
      "-ymidiAtLeast;x|-ymidiAtLeast takes a number of virtual ports from 0 to 5, not x"
      "-midiin;-midiout;x|-midiin needs a MIDI device name (qv --list shows them), not the option -midiout"
      "-settings;--midi|-settings needs a file name, not the option --midi"
      "-midiin;live.yqvp|live.yqvp is a project file, not a MIDI device: write -midiin NAME, and the project last"
      "a.yqvp;b.yqvp|more than one project: b.yqvp"
      "-project;a.yqvp;b.yqvp|the project is named twice"
      "--list;a.yqvp|--list loads no project: a.yqvp"
      "--;a.yqvp;b.yqvp|-- must be followed by the project alone")
    string(REPLACE "|" ";" case "${case}")
    list(POP_BACK case message)
    run_qv(${QV} ${case})
    if(NOT status EQUAL 2 OR NOT err MATCHES "^qv: [^\n]*\nusage: qv ")
      fail("${case} does not end with 2 and the usage")
    endif()
    expect_text("qv: ${message}")
    if(EXISTS ${WORK_DIR}/.Yelo)
      fail("${case} started the engine")
    endif()
  endforeach()
  # -close loads the project, starts nothing and ends at once; a name after
  # -- is the project whatever it looks like.
  file(WRITE ${WORK_DIR}/-p.yqvp "[Preset.0]\nName=Close\nActive=1\n\n[Project]\nVersion=2\n")
  run_qv(${QV} -close -- ${WORK_DIR}/-p.yqvp)
  if(NOT status EQUAL 0)
    fail("-close does not end with 0")
  endif()
  expect_text("Loaded Project file.\n")
  # Where standard output and standard error lead apart, an error is on
  # both.
  run_qv(${QV} ${WORK_DIR})
  if(NOT status EQUAL 1)
    fail("a folder as the project does not end with 1")
  endif()
  foreach(stream out err)
    string(FIND "${${stream}}" "error: ERROR: Project file is a folder, not a file:\n  ${WORK_DIR}\n" at)
    if(at EQUAL -1)
      fail("the error is not on std${stream}")
    endif()
  endforeach()

elseif(SCENARIO STREQUAL "AnInstallationHoldsQvTheLibraryAndTheJar")
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/installed
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("the installation failed")
  endif()
  foreach(file bin/qv bin/qvdemo share/java/qv.jar)
    if(NOT EXISTS ${WORK_DIR}/installed/${file})
      fail("the installation lacks ${file}")
    endif()
  endforeach()
  file(GLOB_RECURSE libraries ${WORK_DIR}/installed/*/libqv.so)
  if(NOT libraries)
    fail("the installation lacks libqv.so")
  endif()
  execute_process(COMMAND ${JAR} tf ${WORK_DIR}/installed/share/java/qv.jar
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  foreach(class com/yelo/qv/jni/QVHighLevel.class com/yelo/qv/jni/GUIEvents.class
                com/yelo/qv/jni/screens/Screen.class)
    expect_text("${class}\n")
  endforeach()
  # The installed program finds the installed library.
  run_qv(${WORK_DIR}/installed/bin/qv --list)
  if(NOT status EQUAL 0)
    fail("the installed qv does not run")
  endif()
  expect_text("JACK: not asked (QV_MIDI_SERVICE=inprocess)\n")

else()
  message(FATAL_ERROR "unknown scenario ${SCENARIO}")
endif()
