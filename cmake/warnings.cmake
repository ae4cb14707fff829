# The kit's warnings for every target. The presets and CI make them errors;
# a plain build (a packager's, any build type, any compiler) only shows them,
# since a newer compiler's new diagnostics must not stop it.
option(CDKIT_WERROR "Treat the kit's warnings as errors" OFF)
add_library(cdkit_warnings INTERFACE)
if(MSVC)
  target_compile_options(cdkit_warnings INTERFACE /W4 $<$<BOOL:${CDKIT_WERROR}>:/WX>)
else()
  # mingw-w64's GCC 12 reports null dereferences inside std::vector's own
  # allocation path (a sized vector then indexed) that are not there; the
  # Linux builds keep the check on the same sources.
  set(cdkit_null_dereference -Wnull-dereference)
  if(MINGW)
    set(cdkit_null_dereference)
  endif()
  target_compile_options(cdkit_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    ${cdkit_null_dereference} -Wformat=2 $<$<BOOL:${CDKIT_WERROR}>:-Werror>)
endif()

# Sanitizers for the asan preset: address and undefined behaviour together.
option(CDKIT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(CDKIT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
