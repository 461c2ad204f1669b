#!/usr/bin/env python3
"""Counts ThreadSanitizer's reports in a log, and among them those where a project object holding
a gRPC call context is destroyed on a gRPC thread: the fault the relay client's release rules
exist for (gRPC tears its queue down from its own thread, a double free).

A report counts when one of its stacks (the access or the previous one) runs on a thread whose
creation stack is gRPC's, and holds both grpc::ClientContext's destructor and a destructor of a
project object (a tzm:: destructor, or a shared pointer's release or disposal of something whose
type names tzm::). Frames that merely pass through MessageStream or a ClientContext, on any
thread, do not count.

    scripts/tsan_call_reports.py LOG   # prints "<reports> <call reports>"
"""
import re
import sys

START = re.compile(r"^WARNING: ThreadSanitizer")
END = re.compile(r"^SUMMARY: ThreadSanitizer")
ACCESS = re.compile(
    r"^\s+(?:Previous )?(?:atomic )?(?:write|read)\b.* by (main thread|thread T(\d+))", re.I)
THREAD = re.compile(r"^\s+Thread T(\d+)\b.*created by")
FRAME = re.compile(r"^\s+#\d+ ")
CONTEXT_DTOR = re.compile(r"grpc::ClientContext::~ClientContext")
# A destructor frame naming a project type anywhere in it: a tzm:: destructor, or a shared
# pointer's release or disposal of something whose type names tzm:: (a lambda's captures too).
PROJECT_DTOR = re.compile(r"tzm::.*(~|_M_dispose|_M_release)|(~|_M_dispose|_M_release).*tzm::")
GRPC_FRAME = re.compile(r"grpc_core::|grpc_event_engine::|grpc::|\(libgrpc")


def sections(lines):
    """Each header line with the frames below it."""
    header, frames = None, []
    for line in lines:
        if FRAME.match(line):
            frames.append(line)
            continue
        if header is not None:
            yield header, frames
        header, frames = line, []
    if header is not None:
        yield header, frames


def is_call_report(lines):
    destroying = []  # thread ids of stacks that destroy a project object's call context
    creators = {}    # thread id -> its creation stack
    for header, frames in sections(lines):
        access = ACCESS.match(header)
        if access:
            text = "".join(frames)
            if CONTEXT_DTOR.search(text) and PROJECT_DTOR.search(text):
                destroying.append(access.group(2))  # None: the main thread
            continue
        thread = THREAD.match(header)
        if thread:
            creators[thread.group(1)] = "".join(frames)
    return any(t is not None and GRPC_FRAME.search(creators.get(t, "")) for t in destroying)


def main():
    reports = calls = 0
    report = None
    with open(sys.argv[1], errors="replace") as log:
        for line in log:
            if START.match(line):
                report = []
                reports += 1
            if report is None:
                continue
            report.append(line)
            if END.match(line):
                calls += is_call_report(report)
                report = None
    print(reports, calls)


if __name__ == "__main__":
    main()
