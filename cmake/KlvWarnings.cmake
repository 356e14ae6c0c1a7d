# Compile options shared by every project target: warnings as errors and the optional sanitizers.
add_library(klv_project_options INTERFACE)
target_compile_options(klv_project_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast>
    # GCC 12 reports false -Wrestrict overlaps inside libstdc++'s string code at -O3.
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
# 64-bit file offsets on 32-bit builds too: sample files may pass 2 GiB.
target_compile_definitions(klv_project_options INTERFACE _FILE_OFFSET_BITS=64)

if(KLV_SANITIZE)
    target_compile_options(klv_project_options INTERFACE
        -fsanitize=${KLV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(klv_project_options INTERFACE -fsanitize=${KLV_SANITIZE})
endif()

if(KLV_BUILD_FUZZ)
    target_compile_options(klv_project_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
    target_link_options(klv_project_options INTERFACE -fsanitize=address,undefined)
endif()

# Adds every source file of the calling folder to the kernel's object library.
function(klv_add_kernel_sources)
    file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    target_sources(klvkrn32_objects PRIVATE ${_sources})
endfunction()
