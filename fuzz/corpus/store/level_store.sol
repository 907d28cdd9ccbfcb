
levelModeclevelEasylevelSubdivlevelId¡alevelModeIdklast_c_mode_idklast_r_mode_idstepModeOverlevelFinish