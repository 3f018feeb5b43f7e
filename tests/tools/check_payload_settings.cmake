# Runs one of the payload input checks under "cmake -P" for tst_payloadsettings:
#   cmake -DKD_PAYLOAD_CMAKE=<KdPayload.cmake> -DMODE=config|licence|payload -DINPUT=<path> -P <this>
include("${KD_PAYLOAD_CMAKE}")
if(MODE STREQUAL "config")
    kd_check_install_config(INSTALLER_CONFIG "${INPUT}")
elseif(MODE STREQUAL "licence")
    kd_require_readable_file(INSTALLER_LICENSE "${INPUT}")
else()
    kd_payload_kind(kind path "${INPUT}")
    message("kind=${kind}")
endif()
