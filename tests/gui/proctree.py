"""A program's whole process tree (the program, its web and network processes and the
sandbox around them), read from /proc: who belongs to it, its memory and its CPU time."""

import os


def processes():
    """(pid, fields of /proc/pid/stat after the name) of every process: state, parent, group, ..."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                yield int(entry), f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue  # gone meanwhile


def children_by_parent():
    tree = {}
    for pid, fields in processes():
        tree.setdefault(int(fields[1]), []).append(pid)
    return tree


def live_members_of_group(pgid):
    """Pids of the processes of that process group that have not exited (zombies left out)."""
    return [pid for pid, fields in processes()
            if int(fields[2]) == pgid and fields[0] not in ("Z", "X")]


def descendants(pid):
    """pid and every live process below it."""
    tree, found, todo = children_by_parent(), [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(tree.get(p, []))
    return found


def pss_mib(pid):
    """Total proportional set size of the tree, in MiB."""
    total = 0
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                total += sum(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        except OSError:
            continue
    return total / 1024


def tree_ticks(root):
    """utime + stime of root and every live descendant, plus what they got from children
    they have already reaped; and the ticks of each process by name."""
    total, names = 0, {}
    for pid in descendants(root):
        try:
            with open(f"/proc/{pid}/stat") as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        # After the name: state is field 3 of stat(5), utime..cstime are 14..17.
        ticks = sum(int(v) for v in fields[11:15])
        total += ticks
        names[f"{name}[{pid}]"] = ticks
    return total, names


def cpu_seconds(pid):
    return tree_ticks(pid)[0] / os.sysconf("SC_CLK_TCK")
