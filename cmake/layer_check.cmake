# Without the windows, nothing below ui/ may look for Qt Widgets: those libraries build without
# it, so a widget include there fails to compile and a find_package of it fails here.
function(xl_forget_qt_widgets)
    if(NOT XL_WITH_UI)
        unset(Qt6Widgets_DIR CACHE)
    endif()
endfunction()

function(xl_check_no_qt_widgets)
    if(NOT XL_WITH_UI AND Qt6Widgets_DIR)
        message(FATAL_ERROR "XL_WITH_UI is OFF, yet a folder below ui/ looked for Qt Widgets "
                            "(found in ${Qt6Widgets_DIR})")
    endif()
endfunction()
