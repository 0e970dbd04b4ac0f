"""The programs' one-file sources and make-single-sources' work. Imports kit.common and kit.testset."""
