# A stand-in for esctest's option table: the same expected-terminal choices.
import argparse

parser = argparse.ArgumentParser()
parser.add_argument("--include", default=".*")
parser.add_argument("--expected-terminal",
                    choices=("iTerm2beta", "iTerm2", "xterm"),
                    default="xterm")
parser.add_argument("--no-print-logs", action="store_true")
parser.add_argument("--logfile", default="esctest.log")
parser.add_argument("--xterm-reverse-wrap", type=int, default=0)
args = None
