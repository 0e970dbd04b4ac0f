"""The test set: the script of tests, making one test, make-tests' work, the manifest, the tests a
judge reads back, stress's templates. Imports only kit.common."""
