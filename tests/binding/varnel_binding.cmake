# The binding against this build's own sound library.
if(TARGET binding_varnel_binding_engine_test AND TARGET Varnel)
  add_dependencies(binding_varnel_binding_engine_test Varnel)
endif()
