# Built-in endpoint settings. A build for real servers changes only these cache variables.
set(NoticePageAddress "http://127.0.0.1:18600/notice.html" CACHE STRING "Page carrying the server notice")
# Base64 of: play page|start page|menu base|search base
set(DefaultServerNotice
    "aHR0cDovLzEyNy4wLjAuMToxODYwMC9wbGF5Lmh0bWx8aHR0cDovLzEyNy4wLjAuMToxODYwMC9zdGFydC5odG1sfGh0dHA6Ly8xMjcuMC4wLjE6MTg2MDAvbWVudS98aHR0cDovLzEyNy4wLjAuMToxODYwMC9zZWFyY2gv"
    CACHE STRING "Four-field server notice used when the notice page gives none (Base64)")
set(ProgramDownloadAddress "http://127.0.0.1:18600/download.html" CACHE STRING "Program download page")
set(VodServiceBase "http://127.0.0.1:18601" CACHE STRING "Cloud on-demand service (scheme and host)")
set(LoginServiceBase "http://127.0.0.1:18602" CACHE STRING "Login service (scheme and host)")
set(AccountSiteBase "http://127.0.0.1:18603" CACHE STRING "Account web site (scheme and host)")
set(MovieSiteBase "http://127.0.0.1:18604/" CACHE STRING "Movie web site (trailing /)")
set(BtSiteBase "http://127.0.0.1:18605/" CACHE STRING "Movie site's BT sub-site (trailing /)")

configure_file(${CMAKE_CURRENT_LIST_DIR}/endpoints.h.in ${CMAKE_BINARY_DIR}/generated/xl/endpoints.h @ONLY)
add_library(xl_endpoints INTERFACE)
target_include_directories(xl_endpoints INTERFACE ${CMAKE_BINARY_DIR}/generated)
