# Every dispatcher's SSE kernel and the tests that run it over the widths of its table (aligned, not a
# multiple of 8, odd, offset, tiny and large rows), one row each:
#   bz_qemu_kernel(<dispatcher> <test program> <gtest filter>)
# The qemu entries run each program's rows on the emulated processor at the SSE tier's floor;
# qemu.kernel_table_covers_every_dispatcher fails on a dispatcher of the sources without a row and on a row
# whose filter names no test. A new dispatcher is a new row here.

# Colour library (each also in ColorTierDispatch's table).
set(colour_tier "ColorTierDispatch.*")
bz_qemu_kernel(CO_ByteSwapYuv2LineUni bz_color_tests "ColorYuv422Formats.ByteSwap*:${colour_tier}")
bz_qemu_kernel(CO_ByteSwap2vuyLineUni bz_color_tests "ColorYuv422Formats.ByteSwap*:${colour_tier}")
bz_qemu_kernel(CO_ByteSwapYuv2FrameUni bz_color_tests "*/ByteSwapFrames.*:ColorYuv422Formats.ByteSwap*:${colour_tier}")
bz_qemu_kernel(CO_ByteSwap2vuyFrameUni bz_color_tests "*/ByteSwapFrames.*:${colour_tier}")
bz_qemu_kernel(CO_2vuyLineToFloatUni bz_color_tests "ColorYuv422Formats.*:${colour_tier}")
bz_qemu_kernel(CO_FloatLineTo2vuyUni bz_color_tests "*/FloatLinePacking.*:ColorYuv422Formats.*:${colour_tier}")
bz_qemu_kernel(CO_ARGB_FrameTo2vuyUni bz_color_tests "ColorArgbConversions.*:${colour_tier}")
bz_qemu_kernel(CO_ARGB_FrameTo2vuyChangeGammaUni bz_color_tests "ColorArgbConversions.*:${colour_tier}")
bz_qemu_kernel(CO_2vuyFrameToARGB_Uni bz_color_tests "ColorArgbConversions.*:${colour_tier}")
bz_qemu_kernel(CO_2vuyFrameToARGB_ChangeGammaUni bz_color_tests "ColorArgbConversions.*:${colour_tier}")
bz_qemu_kernel(CO_ChangeARGB_FrameGammaUni bz_color_tests "ColorArgbConversions.*:${colour_tier}")
bz_qemu_kernel(CO_2vuyFrameToFakeARGB_Uni bz_color_tests "ColorFakeArgb.*:*/FakeArgbRoundTrip.*:${colour_tier}")
bz_qemu_kernel(CO_FakeARGB_FrameTo2vuyUni bz_color_tests "ColorFakeArgb.*:*/FakeArgbRoundTrip.*:${colour_tier}")
bz_qemu_kernel(CO_PaintLineBlackUni bz_color_tests "ColorFrameEdits.*:${colour_tier}")
bz_qemu_kernel(CO_Flip2vuyLineHorizontalUni bz_color_tests "ColorFrameEdits.*:${colour_tier}")
bz_qemu_kernel(CO_FlipFrameHorizontalUni bz_color_tests "ColorFrameEdits.*:${colour_tier}")
bz_qemu_kernel(CO_2vuyFrameChangeGammaUni bz_color_tests "Color2vuyGamma.*:*/MultitaskBands.*:${colour_tier}")
bz_qemu_kernel(CO_2vuyFrameChangeGammaSuperUni bz_color_tests "Color2vuyGamma.*:${colour_tier}")
bz_qemu_kernel(CO_FloatLineLimitIRE_Uni bz_color_tests "ColorLegalising.*:${colour_tier}")
bz_qemu_kernel(CO_FrameSanityCheckUni bz_color_tests "ColorLegalising.*:*/LegaliseFrames.*:*/SanityChroma.*:${colour_tier}")
bz_qemu_kernel(CO_FrameSanityCheckTwiceUni bz_color_tests "ColorLegalising.*:*/MultitaskBands.*:${colour_tier}")
bz_qemu_kernel(CO_FrameLimitIRE_Uni bz_color_tests "ColorLegalising.*:*/LegaliseFrames.*:${colour_tier}")
bz_qemu_kernel(CO_2vuyFrameToY420_Uni bz_color_tests "ColorPlanar420.*:*/Y420RoundTrip.*:${colour_tier}")
bz_qemu_kernel(CO_Y420FrameTo2vuyUni bz_color_tests "ColorPlanar420.*:*/Y420RoundTrip.*:${colour_tier}")

# Platform layer.
bz_qemu_kernel(sMultMatMat_8x8 bz_platform_core_tests "PlatformVectorMatrix.*:ProcessorTier.MatrixProducts*")
bz_qemu_kernel(sMultMatMat_16x16 bz_platform_core_tests "PlatformVectorMatrix.*:ProcessorTier.MatrixProducts*")
bz_qemu_kernel(PL_ThinChroma420RowUni bz_platform_movie_tests "ChromaThinning.*:PlatformMovieTierDispatch.*")
bz_qemu_kernel(PL_ThinChroma411RowUni bz_platform_movie_tests "ChromaThinning.*:PlatformMovieTierDispatch.*")
bz_qemu_kernel(PL_Take2vuyLumaRowUni bz_platform_movie_tests "LumaRows.*:PlatformMovieTierDispatch.*")

# Engine runtime.
bz_qemu_kernel(BZ_MakeDiffLinesUni bz_engine_runtime_tests "EngineDiffLines.*:*/DiffLinesPaths.*:EngineTierDispatch.*")
bz_qemu_kernel(BZ_Calc20LineDiffUni bz_engine_runtime_tests "EngineFrameDiff.*:*/EngineFrameDiffShapes.*:EngineTierDispatch.*")

# Cleaning methods.
bz_qemu_kernel(BZ_RnFilterHorizLineUni bz_methods_tests "RnLine*:*/RnLineFilterPaths.*:RnLaneKernels.*:MethodsTierDispatch.*")
bz_qemu_kernel(BZ_RnFilterSpatialUni bz_methods_tests "Rn2DFilter.*:RnGainRule.*:MethodsTierDispatch.*")
bz_qemu_kernel(BZ_RlDiminishLineUni bz_methods_tests "LogoDiminishLine.*:*/LogoDiminishLinePaths.*:*/LogoRectPaths.*:MethodsTierDispatch.*")
bz_qemu_kernel(BZ_LogoAntiShimmerFilterUni bz_methods_tests "LogoDispatch.*:*/LogoRectPaths.*")
bz_qemu_kernel(BZ_CorrRelBrUni bz_methods_tests "VbCorrRelBr*:MethodsTierDispatch.*")

# Outlier removal (the chain walks have no SSE kernel: their SSE tier runs the scalar walk).
bz_qemu_kernel(BZ_OuCalcGradSqUni bz_outliers_tests "OutliersGradient.*:OutliersTierDispatch.*")
bz_qemu_kernel(BZ_MvGetBlockDiffSqUni bz_outliers_tests "MotionVectorBlockDiff.*:OutliersTierDispatch.*")
bz_qemu_kernel(BZ_MvGetSubBlockDiffSqUni bz_outliers_tests "MotionVectorBlockDiff.*:OutliersTierDispatch.*")
bz_qemu_kernel(BZ_MvGetGridDiffSqUni bz_outliers_tests "MotionVectorBlockDiff.*:OutliersTierDispatch.*")
bz_qemu_kernel(BZ_MvGetQuadRowDiffSqUni bz_outliers_tests "MotionVectorBlockDiff.*:OutliersTierDispatch.*")
bz_qemu_kernel(BZ_MvAddQuadsToBlocksUni bz_outliers_tests "MotionVectorBlockDiff.*:OutliersTierDispatch.*")
bz_qemu_kernel(BZ_MvCappedPatchDiffSqUni bz_outliers_tests "MotionVectorBlockDiff.*:OutliersTierDispatch.*")
bz_qemu_kernel(BZ_MvWalkRowUni bz_outliers_tests "MotionVectorChains.*:OutliersTierDispatch.*")
bz_qemu_kernel(BZ_MvSurfaceCoeffsUni bz_outliers_tests "MotionVectorFit.*:MotionVectorSearch.*:OutliersTierDispatch.*")
bz_qemu_kernel(BZ_MvSurfaceCoeffsOfGridsUni bz_outliers_tests "MotionVectorFit.*:MotionVectorSearch.*:OutliersTierDispatch.*")
bz_qemu_kernel(BZ_OuCorePlaceSumsUni bz_outliers_tests "OutliersCorePlaceSums.*")
bz_qemu_kernel(BZ_OuStandingRowUni bz_outliers_tests "OutliersCorePlaceSums.*")
bz_qemu_kernel(BZ_OuSumLumaAbsDiffUni bz_outliers_tests "OutliersSceneValue.*:OutliersTierDispatch.*")
bz_qemu_kernel(BZ_OuFlagOutlierRowUni bz_outliers_tests "OutliersDetectorRows.*:OutliersTierDispatch.*")
bz_qemu_kernel(BZ_OuFlagRangeRowUni bz_outliers_tests "OutliersDetectorRows.*:OutliersTierDispatch.*")
bz_qemu_kernel(BZ_OuMarkWholeChainsRowUni bz_outliers_tests "OutliersDetectorRows.*:OutliersTierDispatch.*")
