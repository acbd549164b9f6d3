# The stored settings records of the capture, clipboard, recording and editor preferences.
vantorelle_fuzz(NAME StoredPreferencesFuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/StoredPreferencesFuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/CaptureKit/CapturePreferences.cpp ${CMAKE_SOURCE_DIR}/src/CaptureKit/ImageFormat.cpp
    ${CMAKE_SOURCE_DIR}/src/CaptureKit/PreviewCloseDelay.cpp
    ${CMAKE_SOURCE_DIR}/src/ClipboardKit/ClipboardSettings.cpp ${CMAKE_SOURCE_DIR}/src/ClipboardKit/ClipboardJson.cpp
    ${CMAKE_SOURCE_DIR}/src/RecordingKit/RecordingPreferences.cpp
    ${CMAKE_SOURCE_DIR}/src/ZevizuZur/EditorDefaults.cpp ${CMAKE_SOURCE_DIR}/src/ZevizuZur/CodingError.cpp
    ${CMAKE_SOURCE_DIR}/src/ZevizuZur/JsonReader.cpp ${CMAKE_SOURCE_DIR}/src/ZevizuZur/JsonText.cpp
    ${CMAKE_SOURCE_DIR}/src/ZevizuZur/AnnotationColor.cpp ${CMAKE_SOURCE_DIR}/src/ZevizuZur/BackgroundDefaults.cpp
    ${CMAKE_SOURCE_DIR}/src/ZevizuZur/BackgroundPresets.cpp ${CMAKE_SOURCE_DIR}/src/ZevizuZur/LineWidth.cpp
    ${CMAKE_SOURCE_DIR}/src/ZevizuZur/PaletteColor.cpp ${CMAKE_SOURCE_DIR}/src/ZevizuZur/TextSize.cpp
    ${CMAKE_SOURCE_DIR}/src/ZevizuZur/TextStyle.cpp ${CMAKE_SOURCE_DIR}/src/ZevizuZur/AspectRatio.cpp
    ${CMAKE_SOURCE_DIR}/src/ZevizuZur/BackgroundGradient.cpp ${CMAKE_SOURCE_DIR}/src/ZevizuZur/BackgroundShadow.cpp
    ${CMAKE_SOURCE_DIR}/src/ZevizuZur/CodableGeometry.cpp
  CORPUS stored-preferences LIBS PlatformFiles Qt6::Gui Qt6::Core)
