#!/usr/bin/env python3
"""demo_lists.py FOLDER: Heatlist list files with a few entries, so a demo window has lists to
work on before its first collection run. Code page 932, CR LF, as the program writes them."""
import os
import sys

GT = [("天気", "あすの天気 <晴れ> のニュース", "http://news.example.jp/weather"),
      ("新幹線", "新幹線「のぞみ」増便へ", "http://news.example.jp/train"),
      ("Trend, quoted", 'a "quoted" headline', "http://news.example.jp/q")]
LISTS = [["桜 開花", "台風 情報", "新作 ゲーム"], ["ピックアップ 1", "ピックアップ 2"],
         ["総合 1", "総合 2"], ["人物 A", "人物 B"], ["週間 1"], ["週間 人物"], ["月間 1"],
         ["月間 人物"]]


def write(path, lines):
    data = "".join(line + "\r\n" for line in lines).encode("cp932")
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def quote(v):
    return '"' + v.replace('"', '""') + '"'


def main(folder):
    write(os.path.join(folder, "gt.dat"), [",".join(quote(v) for v in row) for row in GT])
    for n, lines in enumerate(LISTS, 1):
        write(os.path.join(folder, "%02d.dat" % n), lines)


if __name__ == "__main__":
    main(sys.argv[1])
