"""mlagc: the model compiler. Reads declarative model files and writes each type's C++."""
