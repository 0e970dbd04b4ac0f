"""Judging: verdicts, solutions compiled and run, the format's permitted/required rules, the time
limit, the matrix and the HTML report, run-solutions' and stress's work. Imports kit.common and
kit.testset."""
