# What a build costs: the linker, how much debug information is written, and the headers compiled once for all.
# Included by the top CMakeLists.txt after the packages are found and before any target is made.
# The compiler and linker settings every target of the project shares are the usage requirements of VantorelleBuild,
# which each target links (through VantorelleCommon, or by name).
add_library(VantorelleBuild INTERFACE)

# --- Linker -----------------------------------------------------------------------------------------------------
# mold, then lld, link the test executables several times faster than ld.bfd; without either the default linker
# links as before.
include(CheckLinkerFlag)
set(VANTORELLE_LINKER "auto" CACHE STRING "Linker: auto (mold, else lld, else the compiler's default), mold, lld or default")
set_property(CACHE VANTORELLE_LINKER PROPERTY STRINGS auto mold lld default)
set(linker_choices)
if(VANTORELLE_LINKER STREQUAL "auto")
  set(linker_choices mold lld)
elseif(NOT VANTORELLE_LINKER STREQUAL "default")
  set(linker_choices ${VANTORELLE_LINKER})
endif()
set(linker_in_use "")
foreach(linker IN LISTS linker_choices)
  string(TOUPPER "${linker}" linker_upper)
  check_linker_flag(CXX "-fuse-ld=${linker}" VANTORELLE_HAVE_LD_${linker_upper})
  if(VANTORELLE_HAVE_LD_${linker_upper})
    set(linker_in_use ${linker})
    break()
  endif()
endforeach()
if(linker_in_use)
  target_link_options(VantorelleBuild INTERFACE -fuse-ld=${linker_in_use})
  message(STATUS "Linker: ${linker_in_use}")
  # GCC moves a function's cold blocks to a part of their own and may leave such a part empty, with an unwind
  # entry of no length at the address where another function's cold part starts. ld.bfd drops it from the table the
  # unwinder searches; lld 14 keeps both, the search may land on the empty one, and an exception thrown from the other
  # function then ends the program instead of reaching its catch. Without the split there are no such parts.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(VantorelleBuild INTERFACE -fno-reorder-blocks-and-partition)
  endif()
elseif(linker_choices)
  message(STATUS "Linker: neither ${linker_choices} can be used here; linking with the compiler's default linker")
endif()

# --- Code layout ------------------------------------------------------------------------------------------------
# The kernel maps a program's code in 64 kB windows around each page it first runs, so the few hundred kB of
# functions the app runs from launch to idle, spread over its whole binary, kept nearly all of the binary mapped.
# Each function gets a section of its own, and the app's link puts those of src/App/launch-order.txt (written by
# scripts/launch-order.sh) first, side by side. A linker without symbol ordering links them in the usual order.
set(VANTORELLE_LAUNCH_ORDER_LINK_OPTIONS "")
set(launch_order_file ${CMAKE_SOURCE_DIR}/src/App/launch-order.txt)
if(linker_in_use AND EXISTS ${launch_order_file})
  check_linker_flag(CXX
    "-fuse-ld=${linker_in_use};LINKER:--symbol-ordering-file=${launch_order_file},--no-warn-symbol-ordering"
    VANTORELLE_HAVE_SYMBOL_ORDERING)
  if(VANTORELLE_HAVE_SYMBOL_ORDERING)
    target_compile_options(VantorelleBuild INTERFACE -ffunction-sections)
    set(VANTORELLE_LAUNCH_ORDER_LINK_OPTIONS
      "LINKER:--symbol-ordering-file=${launch_order_file},--no-warn-symbol-ordering")
  endif()
endif()

# --- Compiler processes -----------------------------------------------------------------------------------------
# The compiler hands its assembly to the assembler through a pipe rather than a temporary file.
target_compile_options(VantorelleBuild INTERFACE -pipe)

# --- Debug information ------------------------------------------------------------------------------------------
# Line tables are what is read here: crash backtraces, sanitizer reports and profiles name the function, file and
# line from them. Full debug information (variables and types, for a debugger) costs a sixth of every compile and
# most of every link; ask for it when a debugger will read it.
set(VANTORELLE_DEBUG_INFO "lines" CACHE STRING "Debug information: lines (file and line of every frame), full or none")
set_property(CACHE VANTORELLE_DEBUG_INFO PROPERTY STRINGS lines full none)
if(VANTORELLE_DEBUG_INFO STREQUAL "full")
  set(debug_flag "-g")
elseif(VANTORELLE_DEBUG_INFO STREQUAL "none")
  set(debug_flag "-g0")
else()
  set(debug_flag "-g1")
endif()
# Appended, so it replaces the configuration's -g and keeps whatever else a packager put there.
foreach(lang C CXX)
  string(APPEND CMAKE_${lang}_FLAGS_RELWITHDEBINFO " ${debug_flag}")
  string(APPEND CMAKE_${lang}_FLAGS_DEBUG " ${debug_flag}")
endforeach()
# The debug information and any __FILE__ name the sources and the build folder as "." rather than where this
# machine keeps them: nothing of the build machine's folders ends up in what is installed, and the checkouts that
# share one compiler cache get the same objects.
target_compile_options(VantorelleBuild INTERFACE
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)

# --- Precompiled headers ----------------------------------------------------------------------------------------
# Qt, QCoro and GoogleTest headers are most of what each source file costs to compile. They are compiled once,
# in two sets (the product's, and the tests' which adds GoogleTest and QtTest), and every target reuses one of them.
# A precompiled header only loads where every target sees the same Qt modules defined, so each target that reuses
# one also takes the modules the set was made with (vantorelle_use_pch).
option(VANTORELLE_PCH "Precompile the heavy shared headers once for every target" ON)
if(VANTORELLE_FUZZ)
  # clang 14 cannot emit the sanitizer's function-type check for coroutines ("Cannot represent a difference across
  # sections"), which most libraries have; one set of flags for all lets every target share the precompiled headers.
  target_compile_options(VantorelleBuild INTERFACE -fno-sanitize=function)
  # -O1, as fuzzing setups commonly build: the instrumented code compiles a sixth faster than at -O2, and the
  # sanitizers see the same faults. The tests' own code stays unoptimized here too (vantorelle_test_code).
  target_compile_options(VantorelleBuild INTERFACE
    $<$<AND:$<CONFIG:RelWithDebInfo,Release>,$<NOT:$<BOOL:$<TARGET_PROPERTY:VANTORELLE_TEST_CODE>>>>:-O1>)
endif()

add_library(VantorelleCommon INTERFACE)
target_link_libraries(VantorelleCommon INTERFACE VantorelleBuild Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Concurrent
  QCoro6::Core)
# PulseAudio's and libsecret's flags ask for threads for the targets that use them; asked for all, one precompiled
# header serves all (clang refuses one made without them).
target_compile_definitions(VantorelleCommon INTERFACE _REENTRANT)
target_compile_options(VantorelleCommon INTERFACE -pthread)

set(vantorelle_pch_headers
  <algorithm> <chrono> <cmath> <cstdint> <cstring> <exception> <functional> <limits> <map> <memory> <mutex>
  <optional> <string> <utility> <variant> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QImage> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QList> <QObject> <QPointer> <QRectF> <QSet> <QString> <QStringList> <QTimer>
  <QUrl> <QUuid> <QFuture>
  <QGuiApplication> <QIcon> <QKeyEvent> <QMouseEvent> <QPainter> <QPainterPath> <QScreen> <QWindow>
  <QApplication> <QHBoxLayout> <QLabel> <QMenu> <QMessageBox> <QPushButton> <QVBoxLayout> <QWidget>
  <QCoroTask>)

# vantorelle_test_code(<target>)
# <target> is test code: it runs once per check and spends its time in the product's libraries, which stay
# optimized; unoptimized it compiles a fifth faster. Its precompiled header is made the same way (a header made with
# optimization defines __OPTIMIZE__ and does not load here), and the checked calls, which need optimization, are left
# out. In the fuzz build the sanitizers still check it, but it is no fuzzer's target: the coverage the fuzzers steer
# by is left out of it, which with the optimization makes it compile four times faster there.
function(vantorelle_test_code target)
  set_target_properties(${target} PROPERTIES VANTORELLE_TEST_CODE ON)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0>)
  if(VANTORELLE_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
endfunction()

if(VANTORELLE_PCH)
  set(pch_source ${CMAKE_BINARY_DIR}/vantorelle_pch.cpp)
  file(CONFIGURE OUTPUT ${pch_source} CONTENT "// The translation unit the shared precompiled headers are made in.\n")
  add_library(VantorellePch OBJECT ${pch_source})
  target_link_libraries(VantorellePch PRIVATE VantorelleCommon)
  target_precompile_headers(VantorellePch PRIVATE ${vantorelle_pch_headers})

  if(VANTORELLE_BUILD_TESTS)
    # QtTest stays out: its headers read definitions that name each test's own folders.
    add_library(VantorelleTestPch OBJECT ${pch_source})
    target_link_libraries(VantorelleTestPch PRIVATE VantorelleCommon GTest::gtest GTest::gmock)
    vantorelle_test_code(VantorelleTestPch)
    target_precompile_headers(VantorelleTestPch PRIVATE ${vantorelle_pch_headers}
      <gtest/gtest.h> <gmock/gmock.h> <QTemporaryDir> <QProcess> <QDeadlineTimer> <QScopeGuard> <QRegularExpression>
      <QBuffer>)
  endif()
endif()

# vantorelle_use_pch(<target> [TEST])
# Lets <target> reuse the product's (or with TEST, the tests') precompiled headers.
function(vantorelle_use_pch target)
  cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
  if(ARG_TEST)
    target_link_libraries(${target} PRIVATE VantorelleCommon Qt6::Test GTest::gtest GTest::gmock)
    vantorelle_test_code(${target})
  else()
    target_link_libraries(${target} PRIVATE VantorelleCommon)
    # The product's libraries share more headers and templates per file than the tests do: bigger batches pay.
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE 16)
  endif()
  if(NOT VANTORELLE_PCH)
    return()
  endif()
  if(ARG_TEST)
    target_precompile_headers(${target} REUSE_FROM VantorelleTestPch)
  else()
    target_precompile_headers(${target} REUSE_FROM VantorellePch)
  endif()
endfunction()

# --- Unity builds -----------------------------------------------------------------------------------------------
# Each target's sources compile in batches, so the headers and templates they share are read and instantiated once
# per batch instead of once per file. A file that can't share a batch says so with SKIP_UNITY_BUILD_INCLUSION.
option(VANTORELLE_UNITY "Compile each target's sources in batches" ON)
set(CMAKE_UNITY_BUILD ${VANTORELLE_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
if(VANTORELLE_UNITY)
  # A batch includes its sources, so GCC takes types of a source's anonymous namespace, kept in a coroutine's frame,
  # for a header's types with internal linkage; in a source file of its own that is what they are meant to be.
  target_compile_options(VantorelleBuild INTERFACE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
endif()

# --- Meta-object compiler ---------------------------------------------------------------------------------------
# A target with AUTOMOC on gets a code generation step and one more source file to compile, even when none of its
# files declares a Q_OBJECT class: that empty file still loads the precompiled header. Called once every target
# exists: targets whose sources (and the headers beside them) declare nothing for moc go without it.
# vantorelle_declares_meta_objects(<out-var> <target>): whether a source of <target>, or a header beside one, declares
# anything moc reads. A source named by a generator expression can't be read here and counts as declaring.
function(vantorelle_declares_meta_objects out target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
    cmake_path(REMOVE_EXTENSION path LAST_ONLY OUTPUT_VARIABLE stem)
    foreach(candidate ${path} ${stem}.h ${stem}_p.h ${stem}.hpp)
      if(candidate MATCHES "\\.(cpp|cxx|cc|h|hpp)$" AND EXISTS ${candidate})
        file(STRINGS ${candidate} declarations REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA" LIMIT_COUNT 1)
        if(declarations)
          set(${out} TRUE PARENT_SCOPE)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(vantorelle_drop_unneeded_moc)
  vantorelle_targets_below(targets ${CMAKE_SOURCE_DIR})
  set(dropped 0)
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    if(NOT automoc)
      continue()
    endif()
    vantorelle_declares_meta_objects(needs_moc ${target})
    if(NOT needs_moc)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
      math(EXPR dropped "${dropped} + 1")
    endif()
  endforeach()
  message(STATUS "Meta-object compiler: not needed by ${dropped} target(s)")
endfunction()
