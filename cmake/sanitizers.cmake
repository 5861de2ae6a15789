# XL_SANITIZE: every target of the project, tests included, is built and linked with ASan and
# UBSan. Any undefined behaviour ends the process, so a test cannot pass over it; frame pointers
# keep the reports' stack traces whole; the library's own checks catch out-of-range indexing.
if(XL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS)
    add_link_options(-fsanitize=address,undefined)
endif()
