"""The explorer's page in a real browser: Debian's chromium, headless, driven by Selenium.

Usage: page_test.py PELLUCINE_CLI SCREENSHOT_DIR

Starts `pellucine-cli serve --port 0`, opens the printed address, and goes through what a
user does: picks RANDU and reads its spectral table, types constants into the fields
labelled M, A, C and Zo, turns the cube and zooms, draws 10^5 samples with their fit,
runs a small battery and cancels a search. Any error in the browser's console fails the
test. Screenshots of each view at 1280x800 and 390x844, light and dark, land in
SCREENSHOT_DIR; the report's latency and the frame time of 10^6 points are printed, not
asserted (headless chromium draws in software).
"""

import json
import signal
import os
import statistics
import subprocess
import sys
import time

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

CLI, SHOTS = sys.argv[1], sys.argv[2]
os.makedirs(SHOTS, exist_ok=True)
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def analyze_json(m, a, c, zo):
    out = subprocess.run([CLI, "analyze", "--m", m, "--a", a, "--c", c, "--zo", zo, "--dimensions", "8",
                          "--json"], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def start_server():
    server = subprocess.Popen([CLI, "serve", "--port", "0"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    words = [w for w in line.split() if w.startswith("http://")]
    if not words:
        server.kill()
        sys.exit(f"serve printed no address: {line!r} {server.stderr.read()!r}")
    return server, words[0]


def browser():
    options = Options()
    for argument in ["--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                     "--window-size=1280,800", "--disable-gpu"]:
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def field_labelled(driver, text):
    for label in driver.find_elements(By.TAG_NAME, "label"):
        if label.text.strip() == text:
            return driver.find_element(By.ID, label.get_attribute("for"))
    raise AssertionError(f"no field labelled {text}")


def spectral_cell(driver, dimension):
    # Read in one step: the table is rebuilt with every report.
    return driver.execute_script(
        "const c = document.querySelector(`#spectral tr[data-dimension='${arguments[0]}'] td.nu-squared`);"
        "return c ? c.textContent : null;", dimension)


def wait(driver, condition, seconds, what):
    try:
        WebDriverWait(driver, seconds, poll_frequency=0.1).until(lambda d: condition(d))
        return True
    except TimeoutException:
        check(False, what + " (timed out)")
        return False


def console_errors(driver):
    # A half-typed constant is refused with 400, which the browser logs as a failed load;
    # that is the page working, not an error.
    return [e for e in driver.get_log("browser") if e["level"] == "SEVERE" and
            not (e.get("source") == "network" and "/api/analyze" in e["message"] and "400" in e["message"])]


def shoot(driver, name):
    driver.save_screenshot(os.path.join(SHOTS, name + ".png"))


def tab(driver, name):
    driver.find_element(By.ID, "tab-" + name).click()


def main():
    server, url = start_server()
    driver = browser()
    try:
        driver.get(url)
        wait(driver, lambda d: spectral_cell(d, 2) is not None, 20, "the first report")

        Select(driver.find_element(By.ID, "famous")).select_by_visible_text("RANDU")
        wait(driver, lambda d: spectral_cell(d, 3) == "118", 20, "RANDU's nu_3^2 = 118")
        check(spectral_cell(driver, 3) == "118", "RANDU's spectral table shows nu_3^2 = 118")

        # Typed constants give the command line's report.
        typed = {"M": "2^31-1", "A": "16807", "C": "0", "Zo": "1"}
        for label, value in typed.items():
            field = field_labelled(driver, label)
            field.clear()
            field.send_keys(value)
        want = analyze_json("2^31-1", "16807", "0", "1")["spectral"]
        wait(driver, lambda d: spectral_cell(d, 2) == str(want[0]["nuSquared"]), 20, "the typed report")
        for row in want:
            check(spectral_cell(driver, row["dimension"]) == str(row["nuSquared"]),
                  f"typed constants: nu_{row['dimension']}^2 = {row['nuSquared']} as analyze --json says")

        # The cube turns and zooms.
        Select(driver.find_element(By.ID, "famous")).select_by_visible_text("RANDU")
        wait(driver, lambda d: spectral_cell(d, 3) == "118", 20, "RANDU again")
        status = lambda d: d.find_element(By.ID, "lattice-status").text
        wait(driver, lambda d: "65536 points" in status(d), 30, "the cube's points")
        check("16 planes" in status(driver), "RANDU's cube names its 16 planes: " + status(driver))
        shoot(driver, "lattice-1280x800")
        canvas = driver.find_element(By.ID, "lattice-canvas")
        picture = lambda: driver.execute_script("return arguments[0].toDataURL()", canvas)
        before = picture()
        ActionChains(driver).click_and_hold(canvas).move_by_offset(80, 30).release().perform()
        time.sleep(0.3)
        check(picture() != before, "dragging turns the cube")
        shoot(driver, "lattice-turned-1280x800")
        ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(canvas), 0, -200).perform()
        wait(driver, lambda d: "corner [0, 1/2)" in status(d), 30, "the wheel zooms into the corner")
        shoot(driver, "lattice-zoomed-1280x800")
        driver.find_element(By.ID, "lattice-reset").click()
        Select(driver.find_element(By.ID, "lattice-dimension")).select_by_value("2")
        wait(driver, lambda d: "lines" in status(d), 30, "the pairs with their lines")
        shoot(driver, "lattice-pairs-1280x800")

        # The frame time of 10^6 points, reported.
        count = driver.find_element(By.ID, "lattice-count")
        count.clear()
        count.send_keys("1000000")
        driver.execute_script("arguments[0].dispatchEvent(new Event('change'))", count)
        wait(driver, lambda d: "1000000 points" in status(d), 60, "10^6 points drawn")
        driver.find_element(By.ID, "lattice-planes").click()
        driver.find_element(By.ID, "lattice-planes").click()
        frame = driver.execute_script("return window.pellucineMeasured.frameMs")
        print(f"figure: frame time drawing 10^6 points: {frame:.1f} ms (headless, software)", flush=True)

        # Sampling: 10^5 normal samples, their histogram, Q-Q, the dialog's picture, the fit.
        tab(driver, "sampling")
        Select(driver.find_element(By.ID, "sample-distribution")).select_by_value("normal")
        count = driver.find_element(By.ID, "sample-count")
        count.clear()
        count.send_keys("100000")
        driver.find_element(By.ID, "sample-run").click()
        fit_row = lambda d: d.find_elements(By.CSS_SELECTOR, '#sample-fit tr[data-count="100000"]')
        wait(driver, lambda d: fit_row(d), 60, "the fit of 10^5 samples")
        rows = driver.find_elements(By.CSS_SELECTOR, "#sample-fit tbody tr")
        check([r.get_attribute("data-count") for r in rows] == ["1000", "10000", "100000"],
              "p-values at 10^3, 10^4 and 10^5 samples")
        check("error" not in driver.find_element(By.ID, "sample-status").get_attribute("class"),
              "sampling reports no error: " + driver.find_element(By.ID, "sample-status").text)
        shoot(driver, "sampling-1280x800")

        # A small battery, to its verdict.
        tab(driver, "battery")
        driver.find_element(By.ID, "battery-start").click()
        battery = lambda d: d.find_element(By.ID, "battery-status").text
        wait(driver, lambda d: "values read" in battery(d), 180, "the small battery's verdict")
        failed = driver.find_elements(By.CSS_SELECTOR, "#battery-table tr.bad")
        check(len(failed) > 0, f"RANDU fails tests at small: {len(failed)} red rows")
        shoot(driver, "battery-1280x800")

        # A short search to its table, then a long one cancelled.
        tab(driver, "search")
        search_m = driver.find_element(By.ID, "search-m")
        search_m.clear()
        search_m.send_keys("2^31-1")
        random = driver.find_element(By.ID, "search-random")
        random.clear()
        random.send_keys("5000")
        driver.find_element(By.ID, "search-start").click()
        ranked = lambda d: d.find_elements(By.CSS_SELECTOR, "#search-table tbody tr")
        wait(driver, lambda d: len(ranked(d)) == 10, 60, "the short search's ten best")
        check("examined" in driver.find_element(By.ID, "search-status").text,
              "the search says what it examined: " + driver.find_element(By.ID, "search-status").text)
        shoot(driver, "search-1280x800")
        random = driver.find_element(By.ID, "search-random")
        random.clear()
        random.send_keys("100000000")
        driver.find_element(By.ID, "search-start").click()
        wait(driver, lambda d: "candidates" in d.find_element(By.ID, "search-status").text, 20,
             "the search's progress")
        driver.find_element(By.ID, "search-cancel").click()
        wait(driver, lambda d: d.find_element(By.ID, "search-status").text == "Cancelled.", 10,
             "the search cancelled")
        check(driver.find_element(By.ID, "search-start").is_enabled(), "Start is ready again")

        # A report after the cancelled search: the server is free.
        Select(driver.find_element(By.ID, "famous")).select_by_index(0)
        wait(driver, lambda d: spectral_cell(d, 3) not in (None, "118"), 20, "a report after the cancel")

        # Phone-sized, light and dark.
        driver.set_window_size(390, 844)
        tab(driver, "lattice")
        time.sleep(0.5)
        shoot(driver, "generator-390x844")
        driver.find_element(By.ID, "theme").click()
        time.sleep(0.3)
        shoot(driver, "generator-dark-390x844")
        driver.set_window_size(1280, 800)
        time.sleep(0.3)
        shoot(driver, "lattice-dark-1280x800")

        # Latency of a new report below 2^64, as the page measured it.
        latencies = driver.execute_script("return window.pellucineMeasured.reportMs")
        print(f"figure: report latency over {len(latencies)} reports: median "
              f"{statistics.median(latencies):.0f} ms, max {max(latencies):.0f} ms", flush=True)

        errors = console_errors(driver) + [{"message": m} for m in
                                           driver.execute_script("return window.pellucineMeasured.errors")]
        check(not errors, "no error in the console: " + "; ".join(e["message"] for e in errors))
    finally:
        driver.quit()
        server.send_signal(signal.SIGINT)
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
            failures.append("serve did not end on Ctrl-C")
    print(f"screenshots in {SHOTS}")
    if failures:
        print(f"{len(failures)} checks failed")
        sys.exit(1)


if __name__ == "__main__":
    main()
