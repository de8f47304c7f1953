set(TEST_LIBS zep_torvik_core zep_quillon_core)
