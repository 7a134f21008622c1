# The layers and what each folder may include, in one table that serves both the build (every
# library compiles against a view holding only the folders it may see, so an upward include
# does not build) and the check that reads every #include of the tree (tests/layers).
#
# Bottom up: platform <- abi <- imaging <- flame <- render <- module <- panel <- plugin (the
# plug-in's entry file, the one place where the module meets its panel); resources sit
# beside the pure computation under the module. The hosts (host <- cli, adapters) see only
# the binary interface and the platform of the effect's side, and beneath them what any host
# may use: console/ (output files, clean stops, progress) and media/ (image files, titles),
# which see no more of the effect than the hosts do.
set(LMX_LAYERS platform abi imaging flame render resources module panel plugin console media host
    cli adapters)
set(LMX_SEES_platform platform)
set(LMX_SEES_abi abi platform)
set(LMX_SEES_imaging imaging abi platform)
set(LMX_SEES_flame flame imaging abi platform)
set(LMX_SEES_render render flame imaging abi platform)
set(LMX_SEES_resources resources abi platform)
set(LMX_SEES_module module resources render flame imaging abi platform)
set(LMX_SEES_panel panel module resources render flame imaging abi platform)
set(LMX_SEES_plugin plugin panel module resources render flame imaging abi platform)
set(LMX_SEES_console console abi platform)
set(LMX_SEES_media media console abi platform)
set(LMX_SEES_host host media console abi platform)
set(LMX_SEES_cli cli host media console abi platform)
set(LMX_SEES_adapters adapters host media console abi platform)
# The pure computation reaches the platform through its basic types, the allocator seam and
# the worker pool only.
set(LMX_PURE_LAYERS imaging flame render)
set(LMX_PURE_PLATFORM_HEADERS platform/wintypes.h platform/memory.h platform/worker_pool.h)

# lmx_layer(target layer): `target` compiles against the view of `layer`, and passes it on to
# the targets that link it.
function(lmx_layer target layer)
  if(NOT DEFINED LMX_SEES_${layer})
    message(FATAL_ERROR "lmx_layer: no layer ${layer}")
  endif()
  set(view ${CMAKE_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${view})
  foreach(folder ${LMX_SEES_${layer}})
    if(NOT EXISTS ${view}/${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${view})
endfunction()
