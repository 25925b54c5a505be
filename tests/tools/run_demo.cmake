# The `corvane demo` run that the tools tests share (CTest fixture "corvane_demo_run"): one run
# with its folders kept, the finished frame written and the sound recorded. Its exit status goes
# to status.txt and its report to report.txt; the tests check both, so this step itself passes.
# The budget is wall-clock time, generous for software rendering on a busy machine.
#   cmake -DCORVANE=<command> -DOUT=<folder> -P run_demo.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(
  COMMAND ${CORVANE} demo --seconds 300 --keep ${OUT}/keep --screenshot ${OUT}/frame.png
          --audio-out ${OUT}/sound.wav
  OUTPUT_FILE ${OUT}/report.txt
  ERROR_FILE ${OUT}/errors.txt
  RESULT_VARIABLE status)
file(WRITE ${OUT}/status.txt "${status}\n")
