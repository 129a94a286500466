# Runs gcc's analyzer over the session's signal handlers: no call that is
# unsafe in a handler, and the control's unsafe call is found. An analysis
# that gives up early (its default limits) would prove nothing, so the
# limits are raised and giving up fails the check.
set(flags -std=c++20 -fanalyzer -Wanalyzer-too-complex --param=analyzer-bb-explosion-factor=50
  --param=analyzer-max-enodes-per-program-point=64 -I${ROOT} -c ${SOURCE} -o /dev/null)
set(warning "-Wanalyzer-unsafe-call-within-signal-handler")

execute_process(COMMAND ${COMPILER} ${flags} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR err MATCHES "${warning}|-Wanalyzer-too-complex")
  message(FATAL_ERROR "session handlers:\n${err}")
endif()

execute_process(COMMAND ${COMPILER} ${flags} -DUNSAFE_CONTROL RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT err MATCHES "${warning}")
  message(FATAL_ERROR "the analyzer missed the control's unsafe call:\n${err}")
endif()
