# The one version of the effect and its tools: major.minor.patch.build. The module's version
# resource, `lmxfire --version` and the frei0r plug-in's info all come from here.
set(LMX_VERSION 1.0.0.1)

# lmx_version_header(dir): writes lmx_version.h (plain #defines, readable by the resource
# compiler too) into `dir`.
function(lmx_version_header dir)
  string(REPLACE "." ";" parts ${LMX_VERSION})
  list(GET parts 0 LMX_VERSION_MAJOR)
  list(GET parts 1 LMX_VERSION_MINOR)
  list(GET parts 2 LMX_VERSION_PATCH)
  list(GET parts 3 LMX_VERSION_BUILD)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.h.in ${dir}/lmx_version.h @ONLY)
endfunction()
