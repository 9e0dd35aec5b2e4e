#!/usr/bin/python3
"""A real Prometheus server, set up as docs/prometheus.yml says, scrapes two
runs without a window that stand for its two sites: one sees a slow page,
the other a refused port. What Prometheus answers to the queries users ask
(success rate, 90th percentile of the load time, failures by kind) must
match the records the two runs wrote; with the alerting rules of
docs/alerts.yml loaded, the refused address's alert fires and nothing fires
for the other site. Every alert names its site, those on a probe that is
stopped or missing too.

Usage: prometheus_test.py PROGRAM. Needs Debian's prometheus (scripts/setup
installs it), a display and a session bus (scripts/test provides both).
"""

import json
import os
import shutil
import subprocess
import sys
import time
import unittest
import urllib.parse
import urllib.request

import yaml

from headless_support import SIGHUP, SIGTERM, Run, TestServer, Workspace, free_port, read_text, records, send, wait_for

PROGRAM = None
DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs")
ALERT_RULES = os.path.join(DOCS, "alerts.yml")
SCRAPE_CONFIG = os.path.join(DOCS, "prometheus.yml")

# The histogram's bucket bounds in seconds, as the program exposes them.
BUCKETS = [0.05, 0.1, 0.25, 0.5, 1, 2, 4, 8, 15, 30, 60, 120]

# Over the whole run. Cancelled loads say nothing about the site, so they
# are no part of the rate.
SUCCESS_BY_SITE = ('sum by (site) (tarvelin_loads_total{outcome="loaded"})'
                   ' / sum by (site) (tarvelin_loads_total{outcome!="cancelled"})')
SUCCESS_BY_ADDRESS = ('sum by (site, address) (tarvelin_loads_total{outcome="loaded"})'
                      ' / sum by (site, address) (tarvelin_loads_total{outcome!="cancelled"})')
P90_BY_SITE = "histogram_quantile(0.9, sum by (site, le) (tarvelin_page_load_seconds_bucket))"
FAILURES_BY_KIND = "sum by (site, kind) (tarvelin_failures_total) > 0"
# The forms over the last hour that dashboards use. increase() needs a
# sample from before a load: a load that happened before Prometheus first
# scraped the site gives 0/0 there. Only the refused port's record comes
# late enough (after the abort time) for its values to be certain.
SUCCESS_LAST_HOUR = ('sum by (site, address) (increase(tarvelin_loads_total{outcome="loaded"}[1h]))'
                     ' / sum by (site, address) (increase(tarvelin_loads_total{outcome!="cancelled"}[1h]))')
P90_LAST_HOUR = "histogram_quantile(0.9, sum by (site, address, le) (rate(tarvelin_page_load_seconds_bucket[1h])))"
FAILURES_LAST_HOUR = "sum by (site, kind) (increase(tarvelin_failures_total[1h]))"


def histogram_quantile(q, values):
    """What Prometheus computes from the buckets for these observations:
    linear within the bucket the rank falls in."""
    cumulative = [sum(1 for v in values if v <= bound) for bound in BUCKETS]
    rank = q * len(values)
    for i, count in enumerate(cumulative):
        if count >= rank:
            below = cumulative[i - 1] if i > 0 else 0
            start = BUCKETS[i - 1] if i > 0 else 0.0
            return start + (BUCKETS[i] - start) * (rank - below) / (count - below)
    return BUCKETS[-1]  # the "+Inf" bucket: its lower bound


def read_yaml(path):
    with open(path, encoding="utf-8") as f:
        return yaml.safe_load(f)


def documented_sites():
    """The sites of docs/prometheus.yml, head office first."""
    (job,) = read_yaml(SCRAPE_CONFIG)["scrape_configs"]
    return [group["labels"]["site"] for group in job["static_configs"]]


def alerting_rules():
    """docs/alerts.yml's alerting rules, each as (name, expression)."""
    return [(rule["alert"], rule["expr"]) for group in read_yaml(ALERT_RULES)["groups"]
            for rule in group["rules"] if "alert" in rule]


class Prometheus:
    """prometheus on 127.0.0.1 with a data folder of its own, scraping the
    local runs of the sites of docs/prometheus.yml every second."""

    def __init__(self, work, targets, rules=None):
        self.folder = os.path.join(work, "prometheus")
        os.makedirs(self.folder)
        self.config_path = os.path.join(self.folder, "prometheus.yml")
        self.rules = rules
        self.write_config(targets)
        self.log_path = os.path.join(self.folder, "log.txt")
        # A port taken between the choice and the start makes it end at
        # once; then another is tried.
        for _ in range(5):
            self.port = free_port()
            with open(self.log_path, "w") as log:
                self.process = subprocess.Popen(
                    ["prometheus", "--config.file=" + self.config_path,
                     "--storage.tsdb.path=" + os.path.join(self.folder, "data"),
                     "--web.listen-address=127.0.0.1:%d" % self.port, "--log.level=warn"],
                    stdout=log, stderr=subprocess.STDOUT)
            try:
                wait_for("prometheus to be ready", self.ready, timeout=60, interval=0.2)
                return
            except AssertionError:
                if self.process.poll() is None:
                    raise AssertionError("prometheus never got ready:\n" + read_text(self.log_path))
        raise AssertionError("prometheus did not start:\n" + read_text(self.log_path))

    def write_config(self, targets):
        """docs/prometheus.yml with the local target of each site in
        targets ({site: HOST:PORT}); a site left out has no target."""
        config = read_yaml(SCRAPE_CONFIG)
        config["global"] = {"scrape_interval": "1s", "scrape_timeout": "1s", "evaluation_interval": "1s"}
        (job,) = config["scrape_configs"]
        job["static_configs"] = [dict(group, targets=[targets[group["labels"]["site"]]])
                                 for group in job["static_configs"] if group["labels"]["site"] in targets]
        if self.rules:
            config["rule_files"] = [os.path.abspath(self.rules)]
        with open(self.config_path, "w") as f:
            yaml.safe_dump(config, f)

    def reload(self, targets):
        self.write_config(targets)
        self.process.send_signal(SIGHUP)

    def ready(self):
        if self.process.poll() is not None:
            raise AssertionError("prometheus ended")
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/-/ready" % self.port, timeout=5) as r:
                return r.status == 200
        except OSError:
            return False

    def query(self, expression):
        """The instant vector as {labels as a sorted tuple: value}."""
        url = "http://127.0.0.1:%d/api/v1/query?%s" % (self.port, urllib.parse.urlencode({"query": expression}))
        with urllib.request.urlopen(url, timeout=10) as r:
            answer = json.load(r)
        assert answer["status"] == "success", answer
        assert answer["data"]["resultType"] == "vector", answer
        return {tuple(sorted(s["metric"].items())): float(s["value"][1]) for s in answer["data"]["result"]}

    def alerts(self):
        """The alerts pending or firing, each as (name, state, labels)."""
        with urllib.request.urlopen("http://127.0.0.1:%d/api/v1/alerts" % self.port, timeout=10) as r:
            answer = json.load(r)
        assert answer["status"] == "success", answer
        return [(a["labels"]["alertname"], a["state"], a["labels"]) for a in answer["data"]["alerts"]]

    def assert_every_alert_names_its_site(self):
        """Every alert pending or firing carries a site, and so does every
        series the expression of an alerting rule gives now: Alertmanager
        groups by it, and a rule's own site label could hide an expression
        that lost it. Gives the names of the rules whose expressions gave
        series."""
        for name, state, labels in self.alerts():
            assert labels.get("site"), (name, state, labels)
        answered = set()
        for name, expression in alerting_rules():
            for series in self.query(expression):
                assert dict(series).get("site"), (name, series)
                answered.add(name)
        return answered

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=30)


def start_site(program, work, site, addresses, options=()):
    """A run for one site, serving /metrics on a port of its own."""
    folder = os.path.join(work, site)
    os.makedirs(folder)
    address_file = os.path.join(folder, "adressen.txt")
    with open(address_file, "w") as f:
        f.write("\n".join(addresses) + "\n")
    for _ in range(5):
        port = free_port()
        run = Run(program, folder, ["--addresses", address_file, "--record", os.path.join(folder, "records.jsonl"),
                                    "--site", site, "--metrics", "127.0.0.1:%d" % port, *options])
        listening = wait_for("the metrics endpoint or the end",
                             lambda: "/metrics" in run.stderr() or run.process.poll() is not None)
        if run.process.poll() is None and listening:
            run.port = port
            run.records_path = os.path.join(folder, "records.jsonl")
            return run
        run.stop()
    raise AssertionError("no port for the metrics endpoint")


class PrometheusTest(unittest.TestCase):
    def test_prometheus_answers_match_the_records_of_two_sites(self):
        if shutil.which("prometheus") is None:
            self.fail("prometheus is not installed (scripts/setup installs it)")
        work = Workspace("tarvelin-prometheus-")
        self.addCleanup(work.close)
        server = TestServer()
        self.addCleanup(server.close)
        refused = "http://127.0.0.1:%d/" % free_port()
        head_office, branch = documented_sites()
        sites = {
            head_office: [server.url("/plain"), server.url("/slow?s=2")],
            branch: [server.url("/plain"), refused],
        }
        runs = {}
        for site, addresses in sites.items():
            runs[site] = start_site(PROGRAM, work.path, site, addresses)
            self.addCleanup(runs[site].stop)
        targets = {site: "127.0.0.1:%d" % run.port for site, run in runs.items()}
        prometheus = Prometheus(work.path, targets)
        self.addCleanup(prometheus.close)

        # Each site's first pass: the refused port waits out the abort time
        # (a minute) before its record is written.
        for site, run in runs.items():
            wait_for(site + "'s records", lambda: len(records(run.records_path)) == 2, timeout=150, interval=0.5)
        measured = {site: records(run.records_path) for site, run in runs.items()}
        # Until Prometheus has scraped both sites after their last record.
        counted = 'sum by (site) (tarvelin_loads_total{outcome!="cancelled"})'
        wait_for("a scrape after the last records", lambda: prometheus.query(counted) == {
            (("site", site),): float(len(rows)) for site, rows in measured.items()}, timeout=60, interval=0.5)

        # up takes its site from the target; the program's own site label
        # is kept as it is, not moved aside to exported_site.
        self.assertEqual(prometheus.query("up"), {
            (("__name__", "up"), ("instance", target), ("job", "tarvelin"), ("site", site)): 1.0
            for site, target in targets.items()})
        self.assertEqual(prometheus.query('count by (site, exported_site) ({exported_site=~".+"})'), {})

        self.assertEqual(prometheus.query(SUCCESS_BY_SITE), {
            (("site", site),): sum(r["outcome"] == "loaded" for r in rows) / len(rows)
            for site, rows in measured.items()})
        self.assertEqual(prometheus.query(SUCCESS_BY_ADDRESS), {
            (("address", r["address"]), ("site", site)): 1.0 if r["outcome"] == "loaded" else 0.0
            for site, rows in measured.items() for r in rows})
        expected_p90 = {(("site", site),): histogram_quantile(0.9, [r["page_load_ms"] / 1000 for r in rows
                                                                  if r["page_load_ms"] is not None])
                        for site, rows in measured.items()}
        answered_p90 = prometheus.query(P90_BY_SITE)
        self.assertEqual(answered_p90.keys(), expected_p90.keys())
        for key, value in expected_p90.items():
            self.assertAlmostEqual(answered_p90[key], value, places=9, msg=key)
        self.assertEqual(prometheus.query(FAILURES_BY_KIND), {
            (("kind", r["failure"]["kind"]), ("site", site)): 1.0
            for site, rows in measured.items() for r in rows if r["failure"]})
        # What the records say of the two sites, so the comparison above
        # compared something: the slow page loaded in 2 s or more, the
        # refused port failed as refused.
        self.assertGreaterEqual(measured[head_office][1]["page_load_ms"], 2000)
        self.assertEqual(measured[branch][1]["failure"]["kind"], "refused")
        refused_key = (("address", refused), ("site", branch))
        self.assertEqual(prometheus.query(SUCCESS_LAST_HOUR)[refused_key], 0.0)
        # Prometheus extrapolates an increase a little past the last sample.
        self.assertAlmostEqual(prometheus.query(FAILURES_LAST_HOUR)[(("kind", "refused"), ("site", branch))],
                               1.0, delta=0.1)
        self.assertEqual({dict(k)["address"] for k in prometheus.query(P90_LAST_HOUR)},
                         {a for addresses in sites.values() for a in addresses})

        for site, run in runs.items():
            send(run, SIGTERM)
            self.assertEqual(run.wait(timeout=30), 0, run.stderr())

    def test_the_alert_rules_fire_for_the_site_whose_address_is_refused_and_name_every_site(self):
        if shutil.which("prometheus") is None:
            self.fail("prometheus is not installed (scripts/setup installs it)")
        work = Workspace("tarvelin-alerts-")
        self.addCleanup(work.close)
        server = TestServer()
        self.addCleanup(server.close)
        refused = "http://127.0.0.1:%d/" % free_port()
        head_office, branch = documented_sites()
        sites = {head_office: [server.url("/plain")], branch: [server.url("/plain"), refused]}
        # A pass a minute. The refused address waits out its abort time of
        # a minute, so the tick in the middle of the first pass passes by
        # and its second failure comes some three minutes after the start.
        runs = {site: start_site(PROGRAM, work.path, site, addresses, ["--interval", "1"])
                for site, addresses in sites.items()}
        for run in runs.values():
            self.addCleanup(run.stop)
        targets = {site: "127.0.0.1:%d" % run.port for site, run in runs.items()}
        prometheus = Prometheus(work.path, targets, rules=ALERT_RULES)
        self.addCleanup(prometheus.close)

        def refused_loads():
            return [r for r in records(runs[branch].records_path) if r["address"] == refused]

        # Once the rules have counted the first failure, nothing fires: one
        # failed pass stays quiet. The second comes two minutes later.
        finished = 'tarvelin:loads_finished:increase15m{site="%s", address="%s"}' % (branch, refused)
        wait_for("the first failure counted", lambda: any(v >= 0.5 for v in prometheus.query(finished).values()),
                 timeout=150, interval=0.5)
        self.assertEqual(len(refused_loads()), 1)
        self.assertEqual(prometheus.alerts(), [])

        wait_for("two failed loads of the refused address", lambda: len(refused_loads()) >= 2, timeout=240,
                 interval=1)
        self.assertTrue(all(r["failure"]["kind"] == "refused" for r in refused_loads()))
        wait_for("the refused address's alert", lambda: any(
            name == "TarvelinAddressDown" and state == "firing" for name, state, _ in prometheus.alerts()),
            timeout=60, interval=0.5)

        fired = prometheus.alerts()
        self.assertEqual([(name, state, labels["site"], labels["address"]) for name, state, labels in fired],
                         [("TarvelinAddressDown", "firing", branch, refused)], fired)
        self.assertEqual(fired[0][2]["severity"], "warning")
        # The head office's page and the branch's own page loaded all along.
        self.assertTrue(all(r["outcome"] == "loaded" for r in records(runs[head_office].records_path)))
        answered = prometheus.assert_every_alert_names_its_site()

        # The head office's probe stops: up is 0, and the alert on it
        # (pending: its five minutes are not waited out) names the site.
        send(runs[head_office], SIGTERM)
        self.assertEqual(runs[head_office].wait(timeout=30), 0, runs[head_office].stderr())

        def sites_alerted(name):
            return {labels.get("site") for alert, state, labels in prometheus.alerts() if alert == name}

        wait_for("the stopped probe's alert", lambda: sites_alerted("TarvelinProbeDown") == {head_office},
                 timeout=30, interval=0.5)
        answered |= prometheus.assert_every_alert_names_its_site()

        # Then its target leaves the configuration: the site is missing.
        prometheus.reload({branch: targets[branch]})
        wait_for("the missing site's alert", lambda: sites_alerted("TarvelinProbeAbsent") == {head_office},
                 timeout=30, interval=0.5)
        answered |= prometheus.assert_every_alert_names_its_site()
        self.assertEqual(sites_alerted("TarvelinAddressDown"), {branch})
        self.assertEqual(sites_alerted("TarvelinProbeDown"), set())
        self.assertLessEqual({"TarvelinAddressDown", "TarvelinProbeDown", "TarvelinProbeAbsent"}, answered)

        send(runs[branch], SIGTERM)
        self.assertEqual(runs[branch].wait(timeout=30), 0, runs[branch].stderr())


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
