"""The problem folder: its layout, the statement skeleton, new-problem's work. Imports kit.common and
kit.testset."""
