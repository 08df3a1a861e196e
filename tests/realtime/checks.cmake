# The module, loaded at run time, binds to this program's allocator and
# mutex entry points only if the program exports them.
if(TARGET realtime_tests)
    target_link_options(realtime_tests PRIVATE
        "LINKER:--export-dynamic-symbol=malloc,--export-dynamic-symbol=calloc"
        "LINKER:--export-dynamic-symbol=realloc,--export-dynamic-symbol=free"
        "LINKER:--export-dynamic-symbol=memalign,--export-dynamic-symbol=aligned_alloc"
        "LINKER:--export-dynamic-symbol=posix_memalign,--export-dynamic-symbol=pthread_mutex_lock")
    target_link_libraries(realtime_tests PRIVATE ${CMAKE_DL_LIBS})
endif()
