function(vantiro_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
    -Wimplicit-fallthrough -Wcast-qual -Wformat=2)
  if(VANTIRO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
