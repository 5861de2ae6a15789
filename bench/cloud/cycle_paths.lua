-- wrk script: each request asks the next path of a list (one a line, the file named after --),
-- each thread from its own place in it, so that every segment of a conversion is read.
local paths = {}
local at = 0
local threads = 0

function setup(thread)
    thread:set("first", threads * 37)
    threads = threads + 1
end

function init(args)
    for line in io.lines(args[1]) do
        paths[#paths + 1] = line
    end
    at = first % #paths
end

function request()
    at = at % #paths + 1
    return wrk.format("GET", paths[at])
end

-- One line the bench script reads: requests a second, latency percentiles in ms, failures.
function done(summary, latency, requests)
    local s = summary.duration / 1e6
    io.write(string.format("XL_WRK rps=%.1f p50_ms=%.2f p99_ms=%.2f requests=%d non2xx=%d " ..
        "errors=%d mib_s=%.1f\n", summary.requests / s, latency:percentile(50) / 1000,
        latency:percentile(99) / 1000, summary.requests, summary.errors.status,
        summary.errors.connect + summary.errors.read + summary.errors.write +
        summary.errors.timeout, summary.bytes / s / 1048576))
end
