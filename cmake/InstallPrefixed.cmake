# Runs at install time, with CMAKE_INSTALL_PREFIX the prefix being installed
# to: writes the files that name installed paths.
foreach(dir bindir datadir mandir)
    if(NOT IS_ABSOLUTE "${tralvento_${dir}}")
        set(tralvento_${dir} "${CMAKE_INSTALL_PREFIX}/${tralvento_${dir}}")
    endif()
endforeach()

# The names the templates use.
set(bindir "${tralvento_bindir}")
set(datadir "${tralvento_datadir}")
set(version "${tralvento_version}")
set(date "${tralvento_release_date}")

configure_file("${tralvento_data}/org.tralvento.Tralvento.desktop.in" "${tralvento_staged}/org.tralvento.Tralvento.desktop" @ONLY)
configure_file("${tralvento_data}/org.tralvento.Tralvento.service.in" "${tralvento_staged}/org.tralvento.Tralvento.service" @ONLY)
configure_file("${tralvento_data}/tralvento.1.in" "${tralvento_staged}/tralvento.1" @ONLY)
# Debian wants manual pages gzip-compressed without a time stamp.
execute_process(COMMAND "${tralvento_gzip}" -9 -n -c "${tralvento_staged}/tralvento.1"
                OUTPUT_FILE "${tralvento_staged}/tralvento.1.gz" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip tralvento.1: ${result}")
endif()

file(INSTALL "${tralvento_staged}/org.tralvento.Tralvento.desktop" DESTINATION "${tralvento_datadir}/applications")
file(INSTALL "${tralvento_staged}/org.tralvento.Tralvento.service" DESTINATION "${tralvento_datadir}/dbus-1/services")
file(INSTALL "${tralvento_staged}/tralvento.1.gz" DESTINATION "${tralvento_mandir}/man1")
