set(TEST_LIBS zep_quillon_core)
