#!/usr/bin/env bash
# Checks that every quoted include of the tree runs downward through the
# layers: a file of a folder includes its own folder, the folders of lower
# layers, and a peer of its layer only where the peer table allows it. A
# test under tests/<folder>/ has the layer of <folder>; it may also use the
# test helpers of its own and of lower layers, and tests/support/, which may
# use every layer but no subsystem's tests. bench/ and tools/ (and their
# tests) use everything and are not checked. An include without a folder (a
# header of the same folder, a generated header) is not checked; angle-bracket
# includes are system headers. Tests have tests/ on their include path, so
# their "support/X.h" is tests/support/X.h.
#
# The natives reach the model only through the facade: a file of jni/
# includes app/ (the facade and the application object), base/,
# primitives/, jni/ and, of the model, only the headers named in
# jni_model, whose types, constants and names a native converts between
# Java and C++. Its tests are not held to this.
#
#   scripts/check-include-order.sh [ROOT]
#
# ROOT defaults to this checkout. Exit 0 when no include runs upward; 1
# with a line "path:line: ..." for each that does, or for a file or an
# include in a folder the tables do not know; 2 for a wrong command line.
set -euo pipefail

# The layers, lowest first: primitives <- sys <- base <- crypto, xml, net <-
# midi, keys, images, tablet <- engine <- actions, screens <- app <- jni.
layers="primitives=0 sys=1 base=2 crypto=3 xml=3 net=3 midi=4 keys=4 images=4 tablet=4 engine=5 actions=6 screens=6 app=7 jni=8"
# Includes allowed between two folders of one layer: "from>to".
peers="tablet>images"
# Folders that use every layer and are not checked.
consumers="bench tools"
# The folders jni/ includes, and the model headers it may include besides:
# the action classes whose fields the handle natives read, the constants of
# the kinds the natives pass on, the variable names of VarOrNumber.
jni_folders="app base primitives jni"
jni_model="actions/ExecuteFileAction.h actions/KeyAction.h actions/MouseAction.h
  actions/TabletAction.h actions/TabletData.h engine/MidiAction.h engine/PresetChangeAction.h
  engine/ProcessingSwitchAction.h engine/TimerAction.h engine/TransAction.h engine/TransMsg.h
  engine/TransStepMath.h engine/TransType.h engine/VarOrNumber.h engine/VariableNames.h"

usage() { echo "usage: scripts/check-include-order.sh [ROOT]"; }
case $# in
  0) root="$(dirname "$0")/.." ;;
  1)
    case "$1" in
      -h | --help) usage; exit 0 ;;
      -*) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
    esac
    root="$1"
    ;;
  *) usage >&2; exit 2 ;;
esac
if [ ! -d "$root" ]; then
  echo "no such folder: $root" >&2
  usage >&2
  exit 2
fi
cd "$root"

list_files() {
  if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
    git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp'
  else
    # Not a checkout: every file but the build folders of the presets.
    find . \( -path ./build -o -path './.*' \) -prune -o -type f \( -name '*.h' -o -name '*.cpp' \) -print |
      sed 's#^\./##'
  fi
}

list_files | LC_ALL=C sort -u |
  awk -v layers="$layers" -v peers="$peers" -v consumers="$consumers" \
      -v jni_folders="$jni_folders" -v jni_model="${jni_model//$'\n'/ }" '
function place(path,    parts, n) {
  # Sets kind ("code", "test", "support", "skip" or "unknown") and folder.
  n = split(path, parts, "/")
  kind = "unknown"
  folder = parts[1]
  if (n < 2) return
  if (parts[1] == "tests") {
    folder = parts[2]
    if (n < 3) return
    if (folder == "support") kind = "support"
    else if (folder in consumer) kind = "skip"
    else if (folder in rank) kind = "test"
    else folder = "tests/" folder
  } else if (folder in consumer) {
    kind = "skip"
  } else if (folder in rank) {
    kind = "code"
  }
}
function below(from, to) {
  return to == from || rank[to] < rank[from] || ((from SUBSEP to) in peer)
}
function report(path, line, text) {
  print path ":" line ": " text
  faults++
}
function readable(file,    line, status) {
  status = (getline line < file)
  close(file)
  return status >= 0
}
function describe(f) {
  return f " (layer " rank[f] ")"
}
BEGIN {
  n = split(layers, entries, " ")
  for (i = 1; i <= n; i++) {
    split(entries[i], pair, "=")
    rank[pair[1]] = pair[2] + 0
  }
  n = split(peers, entries, " ")
  for (i = 1; i <= n; i++) {
    split(entries[i], pair, ">")
    peer[pair[1], pair[2]] = 1
  }
  n = split(consumers, entries, " ")
  for (i = 1; i <= n; i++) consumer[entries[i]] = 1
  n = split(jni_folders, entries, " ")
  for (i = 1; i <= n; i++) jniFolder[entries[i]] = 1
  n = split(jni_model, entries, " ")
  for (i = 1; i <= n; i++) jniModel[entries[i]] = 1
  faults = 0
  includes = 0
  files = 0
}
{
  path = $0
  if (path == "") next
  place(path)
  if (kind == "skip") next
  if (kind == "unknown") {
    report(path, 1, "unknown folder " folder " (add it to the layer table)")
    next
  }
  ownKind = kind
  ownFolder = folder
  own = kind == "support" ? "tests/support" : (kind == "test" ? "tests of " : "") describe(folder)
  files++
  number = 0
  while ((getline text < path) > 0) {
    number++
    if (text !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
    sub(/^[ \t]*#[ \t]*include[ \t]*"/, "", text)
    sub(/".*$/, "", text)
    if (index(text, "/") == 0) continue
    includes++
    target = text
    split(target, parts, "/")
    # Tests have tests/ on their include path as well.
    if (ownKind != "code" && parts[1] != "tests" && !(parts[1] in rank) && readable("tests/" target))
      target = "tests/" target
    place(target)
    if (kind == "unknown")
      report(path, number, "\"" text "\": unknown folder " folder " (add it to the layer table)")
    else if (kind == "skip")
      report(path, number, "\"" text "\": " folder " uses every layer, from " own)
    else if (ownKind == "code" && kind != "code")
      report(path, number, "\"" text "\": a test file, from " own)
    else if (ownKind == "support" && kind == "test")
      report(path, number, "\"" text "\": tests of " describe(folder) ", from " own)
    else if (ownKind != "support" && kind != "support" && !below(ownFolder, folder))
      report(path, number, "\"" text "\": " (kind == "test" ? "tests of " : "") describe(folder) \
             ", from " own)
    else if (ownKind == "code" && ownFolder == "jni" && !(folder in jniFolder) && !(text in jniModel))
      report(path, number, "\"" text "\": not a way in through the facade, from jni (app, base, " \
             "primitives, jni or a model header the natives convert)")
  }
  close(path)
}
END {
  if (faults > 0) {
    print "include order: " faults " fault" (faults == 1 ? "" : "s") " in " files " files"
    exit 1
  }
  print "include order: " includes " includes in " files " files, no back-arrow"
}
'
