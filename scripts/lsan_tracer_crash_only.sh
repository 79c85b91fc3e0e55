#!/usr/bin/env bash
# Answers (exit 0) whether every test that failed in the last ctest run of the
# given build folder failed only because the leak checker's own thread tracer
# crashed at exit: the shard's tests all passed ("[  PASSED  ]", no
# "[  FAILED  ]") and the output ends with "Tracer caught signal" and
# "LeakSanitizer has encountered a fatal error", not with a leak report.
# That crash is a fault of the sanitizer runtime, not of the tests; ./test runs
# such shards once more. One cause, a bogus dynamic-TLS record that some test
# orders leave and that repeats with the same seed, is avoided by ./test's
# ASAN_OPTIONS (intercept_tls_get_addr=0); the rerun covers the ones that come
# and go with the load of the machine.
set -euo pipefail
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 1
awk '
  /^[0-9]+\/[0-9]+ Testing: / { if (name != "") judge(); name = $3; passed = 0; tracer = 0;
                                fatal = 0; gtestOk = 0; gtestFailed = 0; leaks = 0; next }
  /^Test Passed\./            { passed = 1 }
  /Tracer caught signal/      { tracer = 1 }
  /LeakSanitizer has encountered a fatal error/ { fatal = 1 }
  /LeakSanitizer: detected memory leaks/        { leaks = 1 }
  /^\[  PASSED  \]/           { gtestOk = 1 }
  /^\[  FAILED  \]/           { gtestFailed = 1 }
  function judge() {
    if (passed) return
    failures++
    if (!(tracer && fatal && gtestOk && !gtestFailed && !leaks)) others++
  }
  END { if (name != "") judge(); exit (failures > 0 && others == 0) ? 0 : 1 }
' "$log"
