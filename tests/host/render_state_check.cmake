# The render tool end to end: a render with parameter settings saves its
# state; a render that loads only that state file must give the same bytes,
# and a render without either must differ.
# Run as: cmake -DRENDER=<corvaneeq-render> -DWORK=<folder> -P render_state_check.cmake
foreach(_var RENDER WORK)
    if(NOT DEFINED ${_var})
        message(FATAL_ERROR "${_var} is not set")
    endif()
endforeach()
# The tool unloads the module at its end, and libfftw3 with it, whose
# planner memory only fftw_cleanup could free (which a plug-in must not call:
# its host may use FFTW too). The leak checker would report that memory, so
# it stays off here; the in-process host tests check the same code for
# leaks with the library kept loaded.
if(DEFINED ENV{ASAN_OPTIONS})
    set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=0")
else()
    set(ENV{ASAN_OPTIONS} "detect_leaks=0")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(render name)
    execute_process(COMMAND "${RENDER}" --generate noise --seconds 0.2 --out "${WORK}/${name}.wav" ${ARGN}
                    RESULT_VARIABLE _result OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR "render ${name} failed (${_result}):\n${_out}\n${_err}")
    endif()
endfunction()

render(configured --save-state "${WORK}/state.bin" 1004=0.25 2000=1 2003=0.9 2016=1 2018=0.3)
render(loaded --state "${WORK}/state.bin")
render(untouched)

file(SHA256 "${WORK}/configured.wav" _configured)
file(SHA256 "${WORK}/loaded.wav" _loaded)
file(SHA256 "${WORK}/untouched.wav" _untouched)
if(NOT _configured STREQUAL _loaded)
    message(FATAL_ERROR "the render from the saved state differs from the configured render")
endif()
if(_configured STREQUAL _untouched)
    message(FATAL_ERROR "the settings did not change the render")
endif()
file(SIZE "${WORK}/state.bin" _stateSize)
if(_stateSize LESS 2236)
    message(FATAL_ERROR "the saved state has only ${_stateSize} bytes")
endif()
