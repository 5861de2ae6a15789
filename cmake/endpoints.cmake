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

# The outside pages the default side menu opens, one setting each; by default the service's
# stand-in pages. NAME KEY pairs in menu order.
set(xl_outside_pages
    SponsorVipPage sponsor-vip
    XinglanVodPage xinglan-vod
    SohuVideoPage sohu-video
    QiyiVideoPage qiyi-video
    XunleiVideoPage xunlei-video
    YoukuVideoPage youku-video
    TudouVideoPage tudou-video
    Ku6VideoPage ku6-video
    TencentVideoPage qq-video
    KumiVideoPage kumi-video
    IfengVideoPage ifeng-video
    LetvVideoPage letv-video
    YoyoLivePage yoyo-live
    TiantianLivePage tiantian-live
    JuheLivePage juhe-live
    JuheLive2Page juhe-live-2
    HaoruanLivePage haoruan-live
    HdLivePage hd-live
    TvGuidePage tv-guide
    KuwoDiscoPage kuwo-disco
    YitingMusicPage yiting-music
    XiamiMusicPage xiami-music
    QqMusicPage qq-music
    RadioPage radio
    Radio2Page radio-2
    NovelsPage novels
    AudioNovelsPage audio-novels
    StocksPage stocks
    PsDrawingPage ps-drawing
    MeituPage meitu
    ZcomMagazinesPage zcom-magazines
    JjDoudizhuPage jj-doudizhu
    SupportPage support
    SponsorPlanPage sponsor-plan
)
set(XL_OUTSIDE_PAGE_LINES "")
set(XL_OUTSIDE_PAGE_LIST "")
list(LENGTH xl_outside_pages xl_outside_count)
math(EXPR xl_outside_last "${xl_outside_count} - 1")
foreach(i RANGE 0 ${xl_outside_last} 2)
    math(EXPR j "${i} + 1")
    list(GET xl_outside_pages ${i} name)
    list(GET xl_outside_pages ${j} key)
    set(${name} "http://127.0.0.1:18600/outside/${key}.html" CACHE STRING "Outside page ${key} of the default side menu")
    string(APPEND XL_OUTSIDE_PAGE_LINES "inline constexpr const char* ${name} = \"${${name}}\";\n")
    string(APPEND XL_OUTSIDE_PAGE_LIST "    ${name},\n")
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/endpoints.h.in ${CMAKE_BINARY_DIR}/generated/xl/endpoints.h @ONLY)
add_library(xl_endpoints INTERFACE)
target_include_directories(xl_endpoints INTERFACE ${CMAKE_BINARY_DIR}/generated)
